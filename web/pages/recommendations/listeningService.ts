// Where a suggestion links to: the release group's page at a public listening-statistics
// service that keys release groups by their MusicBrainz identifier.
export const LISTENING_SERVICE_BASE = 'https://listenbrainz.org';

/** The release group's page; nothing for a suggestion without an identifier. */
export function releaseGroupPage(mbid: unknown): string | undefined {
  if (typeof mbid !== 'string' || mbid === '') return undefined;
  return `${LISTENING_SERVICE_BASE}/release-group/${encodeURIComponent(mbid)}`;
}
