// The import link by which one Korvel hands another the address of its sync export, and the
// in-app route of the import page for such an address.

export const IMPORT_LINK_PREFIX = 'korvel://import';

/** "korvel://import?src=" and the address encoded as a URI component. */
export function buildImportLink(address: string): string {
  return `${IMPORT_LINK_PREFIX}?src=${encodeURIComponent(address)}`;
}

/**
 * The address carried by the first import link among the values: null when that link has no
 * `src`, undefined when there is no import link. Throws the URL reader's error for a link that
 * starts like one but is no URL.
 */
export function parseImportLink(value: unknown): string | null | undefined {
  const values: unknown[] = Array.isArray(value) ? value : [value];
  const link = values.find(
    (entry): entry is string => typeof entry === 'string' && entry.startsWith(IMPORT_LINK_PREFIX)
  );
  if (link === undefined) return undefined;
  return new URL(link).searchParams.get('src');
}

/** The path of the import page for the address (to be resolved against the base path). */
export function importRoute(address: string): `/app/import?src=${string}` {
  return `/app/import?src=${encodeURIComponent(address)}`;
}

/**
 * The peer's address when an import may fetch it: an absolute http or https address that names
 * a host and carries the pairing code. Anything else is refused with a text for the user.
 */
export function checkImportAddress(address: string): URL {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error(`The import address is not a web address: ${address}`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:')
    throw new Error(`Only http and https addresses can be imported from, not ${url.protocol}`);
  if (url.hostname === '') throw new Error('The import address names no host.');
  if (!url.searchParams.get('code'))
    throw new Error('The import address carries no pairing code: type the code the other Korvel shows.');
  return url;
}

/** The host name of an absolute address, or the text itself when it is none. */
export function hostOf(address: string): string {
  try {
    return new URL(address).hostname || address;
  } catch {
    return address;
  }
}

/** The address with the pairing code set as its `code` query parameter. */
export function withPairingCode(address: string, code: string): string {
  const url = new URL(address);
  url.searchParams.set('code', code);
  return url.toString();
}
