// What the sync tests do to a library besides the pages, with the interface's own modules in the
// real window: the library a peer offers, this device's own playlist, and a look at the tables.
// Reached from a test through `window.korvelSyncTest`.
import { db } from '../../../web/library/database';
import { addLibrary, settleLibrarySecrets } from '../../../web/library/registry.svelte';

/** SMB, media-server and folder libraries with an album each, and a playlist of two entries. */
async function seedPeerLibrary(password: string): Promise<void> {
  addLibrary({
    libraryId: 'smb-sync-a',
    type: 'smb',
    host: '127.0.0.1',
    share: 'music',
    username: 'listener',
    password,
    enabled: true
  });
  addLibrary({ libraryId: 'dlna-sync-a', type: 'dlna', ip: '127.0.0.1', friendlyName: 'Peer Server', enabled: true });
  addLibrary({ libraryId: 'fs-sync-a', type: 'filesystem', rootPath: '/nonexistent/music', enabled: true });
  await db.artists.bulkPut([{ artistId: 'artist-orla', name: 'Orla Finch' }]);
  const albums = [
    ['album-smb', 'Saltmarsh Letters', 'smb-sync-a', 'Tidewater Hymn'],
    ['album-dlna', 'Lantern Season', 'dlna-sync-a', 'Copperline Waltz'],
    ['album-fs', 'Folder Only', 'fs-sync-a', 'Kitchen Radio']
  ];
  await db.albums.bulkPut(
    albums.map(([albumId, title, libraryId]) => ({
      albumId,
      title,
      artistId: 'artist-orla',
      albumartist: 'Orla Finch',
      libraryId,
      libraryIds: [libraryId]
    }))
  );
  await db.tracks.bulkPut(
    albums.map(([albumId, album, libraryId, title]) => ({
      trackId: `${albumId}-1`,
      albumId,
      artistId: 'artist-orla',
      title,
      artist: 'Orla Finch',
      album,
      sourceId: `${libraryId}:${albumId}`,
      track: { no: 1, of: 1 }
    }))
  );
  await db.playlists.put({ id: 'peer-list', name: 'Peer Evenings', createdAt: 'a', updatedAt: 'a' });
  await db.playlistTracks.bulkPut([
    { id: 1, playlistId: 'peer-list', trackId: 'album-smb-1', position: 0, addedAt: 'a' },
    { id: 2, playlistId: 'peer-list', trackId: 'album-dlna-1', position: 1, addedAt: 'a' }
  ]);
  await settleLibrarySecrets();
}

/** This device's own playlist, whose entries carry the numbers 1 and 2 as the peer's do. */
async function seedOwnPlaylist(): Promise<void> {
  await db.playlists.put({ id: 'own-list', name: 'Own Mornings', createdAt: 'b', updatedAt: 'b' });
  await db.playlistTracks.bulkPut([
    { id: 1, playlistId: 'own-list', trackId: 'own-1', position: 0, addedAt: 'b' },
    { id: 2, playlistId: 'own-list', trackId: 'own-2', position: 1, addedAt: 'b' }
  ]);
}

async function tables(): Promise<Record<string, unknown[]>> {
  const out: Record<string, unknown[]> = {};
  for (const name of ['albums', 'playlists', 'playlistTracks'])
    out[name] = JSON.parse(JSON.stringify(await db.table(name).toArray()));
  return out;
}

Object.assign(window, { korvelSyncTest: { seedPeerLibrary, seedOwnPlaylist, tables } });
