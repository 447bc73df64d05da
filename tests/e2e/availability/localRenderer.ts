// The renderer selection as the bundle of the availability tests sees it: the computer's own
// player, the selection at start. The bundle resolves addresses for the native player only.
export function selectedRenderer() {
  return { id: 'local-renderer', friendlyName: 'Local player', href: 'local', available: true };
}
