// What the backup tests do to the library besides the management page, with the interface's own
// modules in the real window: a listener's likes, playlist and history, an accidental loss of
// albums, and a look at every table. Reached from a test through `window.korvelBackupTest`.
import { db } from '../../../web/library/database';
import { addLike } from '../../../web/library/likes';
import { addToListenLater } from '../../../web/library/playlists';
import { deleteAlbum } from '../../../web/library/queries';
import { SEARCH_REVISION_TABLE } from '../../../web/library/search/searchLibraryChanges';

/** The library's tables: not the search index's revision mark, which every write of tracks moves. */
const TABLES = db.tables.map((table) => table.name).filter((name) => name !== SEARCH_REVISION_TABLE);

async function listen(): Promise<void> {
  const albums = await db.albums.orderBy('albumId').toArray();
  const tracks = await db.tracks.orderBy('trackId').toArray();
  for (const album of albums) await addLike({ itemId: album.albumId, type: 'album' });
  for (const track of tracks.slice(0, 2)) await addToListenLater(track.trackId);
  for (const [i, track] of tracks.entries())
    await db.playbackHistory.add({ trackId: track.trackId, albumId: track.albumId, timestamp: 1_000 + i });
}

/** Deletes every album the way the album page does, and the likes, playlists and history. */
async function loseLibrary(): Promise<void> {
  for (const album of await db.albums.toArray()) await deleteAlbum({ albumId: album.albumId });
  await Promise.all([db.likes.clear(), db.playlists.clear(), db.playlistTracks.clear(), db.playbackHistory.clear()]);
}

/** Every table's records as JSON keeps them (a field holding `undefined` is no field). */
async function snapshot(): Promise<Record<string, unknown[]>> {
  const out: Record<string, unknown[]> = {};
  for (const name of TABLES) out[name] = JSON.parse(JSON.stringify(await db.table(name).toArray()));
  return out;
}

async function counts(): Promise<Record<string, number>> {
  const out: Record<string, number> = {};
  for (const name of TABLES) out[name] = await db.table(name).count();
  return out;
}

/** The distinct identifier prefixes (up to the first '-') of the albums, tracks, likes and history. */
async function prefixes(): Promise<string[]> {
  const ids = [
    ...(await db.albums.toArray()).map((r) => r.albumId),
    ...(await db.tracks.toArray()).map((r) => r.trackId),
    ...(await db.likes.toArray()).map((r) => r.itemId),
    ...(await db.playbackHistory.toArray()).map((r) => r.trackId)
  ];
  return [...new Set(ids.map((id) => String(id).split('-')[0]))].sort();
}

(window as unknown as Record<string, unknown>).korvelBackupTest = { listen, loseLibrary, snapshot, counts, prefixes };
