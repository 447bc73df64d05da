// A release-group address pasted on the search page: the group's identifier, or nothing when the
// text is not the address of a release group.
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function releaseGroupIdFromAddress(text: string): string | undefined {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return undefined;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
  const segments = url.pathname.split('/').filter(Boolean);
  const at = segments.indexOf('release-group');
  const id = at >= 0 ? segments[at + 1] : undefined;
  return id && UUID.test(id) ? id.toLowerCase() : undefined;
}
