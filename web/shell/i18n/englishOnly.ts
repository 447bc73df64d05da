// The keys whose text stays English in every language: the Italian table leaves them out on
// purpose. Any other key of the English table needs its Italian text.
export const ENGLISH_ONLY_KEYS: readonly string[] = Object.freeze([
  'musicbrainz.url_placeholder',
  'musicbrainz.url_status_checking',
  'musicbrainz.url_status_valid',
  'musicbrainz.url_status_invalid_format',
  'musicbrainz.url_status_not_found',
  'musicbrainz.url_status_check_failed',
  'musicbrainz.url_apply',
  'browse.like',
  'browse.unlike',
  'browse.last_refreshed'
]);
