// The ingestion and availability page entry, with the offline download of one album and its
// removal, as the album toggle starts and ends them: reached through `window.korvelOfflineBench`.
import '../../tests/e2e/availability/pageEntry';
import { db } from '../../web/library/database';
import { listAlbumTracks } from '../../web/library/queries';
import { LOCAL_RENDERER_HREF, resolveTrackHref } from '../../web/library/trackAddress';
import { enqueueAlbumDownload, removeOfflineTracks } from '../../web/services/downloads/downloadQueue.svelte';
import { unmarkDownloaded } from '../../web/services/downloads/downloadsTable';

async function albumTracks(title: string) {
  const album = (await db.albums.toArray()).find((a) => a.title === title);
  if (!album) throw new Error(`no album ${title}`);
  return { albumId: album.albumId, tracks: await listAlbumTracks({ albumId: album.albumId }) };
}

(globalThis as Record<string, unknown>).korvelOfflineBench = {
  /** The addresses the queue fetches the album's tracks from. */
  async hrefs(title: string) {
    const { tracks } = await albumTracks(title);
    return Promise.all(tracks.map(async (t) => (await resolveTrackHref(t, LOCAL_RENDERER_HREF)).href));
  },
  /** Downloads the album through the queue; answers the milliseconds and the album's downloads rows. */
  async download(title: string) {
    const { albumId, tracks } = await albumTracks(title);
    const started = performance.now();
    await enqueueAlbumDownload(albumId, tracks);
    const ms = performance.now() - started;
    return { ms, rows: await db.downloads.count() };
  },
  async remove(title: string) {
    const { albumId, tracks } = await albumTracks(title);
    const result = await removeOfflineTracks(tracks);
    await unmarkDownloaded({ itemId: albumId });
    return result;
  }
};
