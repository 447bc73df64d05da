// The benchmark drives windows with the end-to-end harness outside a test run: the harness's
// test hooks become no-ops, and no file watcher runs (a benchmark changes no file).
import { fileURLToPath } from 'node:url';

export default {
  resolve: { alias: [{ find: /^vitest$/, replacement: fileURLToPath(new URL('./noTestHooks.ts', import.meta.url)) }] },
  server: { watch: null }
};
