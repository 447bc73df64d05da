// What the sync tests do to a library besides the pages, with the interface's own modules in the
// real window: the library a peer offers, this device's own playlist, and a look at the tables.
// Reached from a test through `window.korvelSyncTest`.
import { db } from '../../../web/library/database';
import { addLibrary, settleLibrarySecrets } from '../../../web/library/registry.svelte';
import { restartSmbProxy } from '../../../web/library/sources/smbProxy.svelte';
import { ingestLibrary, runLibraryScan } from '../../../web/library/jobs/pipeline';
import { largeBackup } from '../backup/document';

/** Where A's SMB library lives: a Samba share the test started on A's network. */
interface PeerShare {
  host: string;
  port: number;
  username: string;
  password: string;
}

/**
 * A's libraries: the SMB share (scanned and ingested as the interface does it, so its album is
 * a real one that plays), a media server and a folder with an album each, and a playlist of two
 * entries; and `bulk.albums` generated albums of `bulk.perAlbum` tracks each on the media server
 * (records only: a large library without its audio). Answers the ingested SMB album's and track's
 * identifiers.
 */
async function seedPeerLibrary(
  share: PeerShare,
  bulk: { albums: number; perAlbum: number } = { albums: 0, perAlbum: 0 }
): Promise<{ albumId: string; trackId: string }> {
  addLibrary({ libraryId: 'smb-sync-a', type: 'smb', share: 'music', enabled: true, ...share });
  addLibrary({ libraryId: 'dlna-sync-a', type: 'dlna', ip: '127.0.0.1', friendlyName: 'Peer Server', enabled: true });
  addLibrary({ libraryId: 'fs-sync-a', type: 'filesystem', rootPath: '/nonexistent/music', enabled: true });
  await settleLibrarySecrets();
  await restartSmbProxy(false);
  await runLibraryScan('smb-sync-a');
  await ingestLibrary(
    'smb-sync-a',
    () => false,
    (record) => console.warn('SYNC TEST | ingestion', record)
  );
  const [smbTrack] = await db.tracks.toArray();
  if (!smbTrack) throw new Error("the share's album was not ingested");
  await db.artists.bulkPut([{ artistId: 'artist-orla', name: 'Orla Finch' }]);
  const albums = [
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
  if (bulk.albums > 0) {
    const generated = largeBackup('bulk', bulk.albums, bulk.perAlbum, 1);
    const onServer = { libraryId: 'dlna-sync-a', libraryIds: ['dlna-sync-a'] };
    await db.transaction('rw', [db.artists, db.albums, db.tracks], async () => {
      await db.artists.bulkPut(generated.artists);
      await db.albums.bulkPut(
        generated.albums.map((album, a) => ({ ...album, ...onServer, sourceIds: [`dlna::dlna-sync-a::${a}`] }))
      );
      await db.tracks.bulkPut(generated.tracks);
    });
  }
  await db.playlists.put({ id: 'peer-list', name: 'Peer Evenings', createdAt: 'a', updatedAt: 'a' });
  await db.playlistTracks.bulkPut([
    { id: 1, playlistId: 'peer-list', trackId: smbTrack.trackId, position: 0, addedAt: 'a' },
    { id: 2, playlistId: 'peer-list', trackId: 'album-dlna-1', position: 1, addedAt: 'a' }
  ]);
  return { albumId: smbTrack.albumId, trackId: smbTrack.trackId };
}

/**
 * An SMB library of this profile on the test's share (scanned and ingested as the interface does
 * it, so its album plays), and a media server's album by the given identifier and title, which
 * tells this profile's export document from another's.
 */
async function seedShareLibrary(share: PeerShare, libraryId: string, album: { albumId: string; title: string }) {
  addLibrary({ libraryId, type: 'smb', share: 'music', enabled: true, ...share });
  addLibrary({ libraryId: `${libraryId}-dlna`, type: 'dlna', ip: '127.0.0.1', friendlyName: 'Server', enabled: true });
  await settleLibrarySecrets();
  await restartSmbProxy(false);
  await runLibraryScan(libraryId);
  await ingestLibrary(
    libraryId,
    () => false,
    (record) => console.warn('SYNC TEST | ingestion', record)
  );
  if ((await db.tracks.count()) === 0) throw new Error("the share's album was not ingested");
  await db.albums.put({
    ...album,
    albumartist: 'Orla Finch',
    libraryId: `${libraryId}-dlna`,
    libraryIds: [`${libraryId}-dlna`]
  });
  await db.tracks.put({
    trackId: `${album.albumId}-1`,
    albumId: album.albumId,
    title: `${album.title} Opening`,
    artist: 'Orla Finch',
    album: album.title,
    sourceId: `${libraryId}-dlna:${album.albumId}`,
    track: { no: 1, of: 1 }
  });
}

/** This device's own playlist, whose entries carry the numbers 1 and 2 as the peer's do. */
async function seedOwnPlaylist(): Promise<void> {
  await db.playlists.put({ id: 'own-list', name: 'Own Mornings', createdAt: 'b', updatedAt: 'b' });
  await db.playlistTracks.bulkPut([
    { id: 1, playlistId: 'own-list', trackId: 'own-1', position: 0, addedAt: 'b' },
    { id: 2, playlistId: 'own-list', trackId: 'own-2', position: 1, addedAt: 'b' }
  ]);
}

/** The albums (but the generated ones), playlists and their entries, and how many tracks there are. */
async function tables(): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = {};
  out.albums = JSON.parse(
    JSON.stringify(await db.albums.filter((album) => !album.albumId.startsWith('bulk-')).toArray())
  );
  for (const name of ['playlists', 'playlistTracks'])
    out[name] = JSON.parse(JSON.stringify(await db.table(name).toArray()));
  out.albumCount = await db.albums.count();
  out.trackCount = await db.tracks.count();
  return out;
}

Object.assign(window, { korvelSyncTest: { seedPeerLibrary, seedShareLibrary, seedOwnPlaylist, tables } });
