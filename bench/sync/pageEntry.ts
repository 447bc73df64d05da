// The sync benchmark's side in the exporting window: a library of generated albums in an SMB
// library, written with the interface's own registry and database. Reached through
// `window.korvelSyncBench`.
import { db } from '../../web/library/database';
import { addLibrary, settleLibrarySecrets } from '../../web/library/registry.svelte';
import { largeBackup } from '../../tests/e2e/backup/document';

async function seed(albums: number, perAlbum: number): Promise<number> {
  addLibrary({ libraryId: 'bench-library', type: 'smb', host: '127.0.0.1', share: 'music', enabled: true });
  await settleLibrarySecrets();
  const document = largeBackup('bench', albums, perAlbum, 1);
  await db.transaction('rw', db.artists, db.albums, db.tracks, async () => {
    await db.artists.bulkPut(document.artists);
    await db.albums.bulkPut(document.albums);
    await db.tracks.bulkPut(document.tracks);
  });
  return db.tracks.count();
}

async function clear(): Promise<void> {
  await Promise.all([db.artists.clear(), db.albums.clear(), db.tracks.clear()]);
}

Object.assign(window, { korvelSyncBench: { seed, clear, tracks: () => db.tracks.count() } });
