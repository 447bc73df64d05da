// The availability and ingestion page entry, with what the offline tests read of the database:
// reached from a test through `window.korvelOffline`.
import '../availability/pageEntry';
import { db } from '../../../web/library/database';
import { listAlbumTracks } from '../../../web/library/queries';

(globalThis as Record<string, unknown>).korvelOffline = {
  /** The album of that title with its track identifiers in play order. */
  async album(title: string) {
    const album = (await db.albums.toArray()).find((a) => a.title === title);
    if (!album) throw new Error(`no album ${title}`);
    const tracks = await listAlbumTracks({ albumId: album.albumId });
    return { albumId: album.albumId, trackIds: tracks.map((t) => t.trackId) };
  },
  /** The downloads rows as "type:itemId", sorted. */
  async rows() {
    return (await db.downloads.toArray()).map((row) => `${row.type}:${row.itemId}`).sort();
  }
};
