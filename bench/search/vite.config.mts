// The interface's build configuration without a file watcher: a benchmark changes no file, and
// the watcher would need an inotify instance of a machine that may have none to spare.
import base from '../../web/vite.config';

export default { ...base, server: { ...base.server, watch: null } };
