// Album covers: the stored records and the download.
export { countCovers, deleteCover, getCover, markCoverAvailable, markCoverMissing } from './coverRecords';
export { CoverNotFoundError, downloadAlbumCover } from './coverDownload';
