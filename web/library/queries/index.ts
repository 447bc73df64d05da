// The library queries: lookups, lists in fixed orders, counts, pages of albums, the narrow album
// and track writes and the deletion of an album. Pages and other subsystems read albums, tracks
// and artists only through these.

export {
  ALBUM_PAGE_SIZE,
  AlbumSelection,
  eachAlbumReadOfAll,
  indexKeys,
  indexSelection,
  keepKeys,
  keptAlbumKeys,
  readPage,
  withTracks,
  type Page,
  type SelectionShortcuts
} from './selection';
export { keepBrowseReads } from './browseReads';
export {
  compareTrackOrder,
  countLibraryTracks,
  countTracks,
  deleteAlbumTracks,
  getTrack,
  listAlbumTracks,
  listTracks,
  updateTrack
} from './tracks';
export {
  albumPrimaryLibraries,
  albumsByTrackCount,
  albumsInSeveralLibraries,
  albumsWithSeveralSources,
  albumsWithoutMusicBrainz,
  getAlbum,
  getAlbumOfTrack,
  getAlbums,
  isEnrichCandidate,
  listAlbumKeys,
  listAlbums,
  listAlbumsByIds,
  listEnrichCandidates,
  listLibraryAlbumsPage,
  primaryLibrariesOf,
  resolveLikedItem
} from './albums';
export {
  countAlbums,
  hasAlbums,
  countAlbumsByFormat,
  countAlbumsByMusicBrainzStatus,
  countAlbumsInSeveralLibraries,
  countAlbumsWithSeveralSources,
  countAlbumsWithoutMusicBrainz,
  countLibraryAlbums,
  countLibraryRecords
} from './counts';
export { readAlbumLikes, readTrackFlags, type TrackFlags } from './trackFlags';
export { countArtists, countLibraryArtists, getArtistWithAlbums } from './artists';
export { deleteAlbum, putAlbum, updateAlbum, updateAlbumAndTracks } from './writes';
