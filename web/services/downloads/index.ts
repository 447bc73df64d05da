// Offline downloads: the queue, the table of downloaded tracks and the album toggle.
export {
  downloadQueue,
  downloadProgress,
  enqueueAlbumDownload,
  isDownloadQueueRunning,
  removeOfflineTracks,
  resumeDownloadQueue,
  useDownloadQueue,
  QueuedDownload,
  type QueuedTrack
} from './downloadQueue.svelte';
export {
  countDownloadedAlbums,
  countDownloads,
  downloadedIds,
  getDownload,
  isDownloaded,
  listDownloadedAlbumsPage,
  markDownloaded,
  unmarkDownloaded,
  useDownloaded
} from './downloadsTable';
export { default as AlbumDownloadToggle } from './AlbumDownloadToggle.svelte';
