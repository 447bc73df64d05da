// @vitest-environment happy-dom
// The media-server source against a real MiniDLNA, started in a network namespace of its own.
import 'fake-indexeddb/auto';
import { beforeAll, describe, expect, test, vi } from 'vitest';
import { http, installByteRoute, isRoot } from '$testing/realServer';

vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => import('$testing/realServer').then((m) => m.route(cmd, args))
}));

import { BIG_ALBUM_TRACKS } from '../../../tests/fixtures/upnp/media';
import type { MiniDlna } from '../../../tests/fixtures/upnp/miniDlna';
import { readTags } from '../tags/readTags';
import { createUpnpDeviceClient, upnpHttp, type UpnpTransport } from '../upnp/deviceClient';
import { createContentDirectoryClient } from './contentDirectory';
import { dlnaSourceRef, listDlnaAlbumFolders, listDlnaFolderTracks, type AlbumFolderRecord } from './mediaServerSource';
import type { CommandArgs } from '$testing/commandArgs';
import { serveMiniDlnaLibrary } from '$testing/miniDlnaLibrary';

installByteRoute();

let server: MiniDlna;
let udn: string;
let albums: AlbumFolderRecord[];

const album = (title: string) => albums.find((a) => a.title === title)!;

describe.runIf(isRoot)('media-server source against MiniDLNA', () => {
  const served = serveMiniDlnaLibrary('korvel-dlna-media-');
  beforeAll(() => {
    server = served.server;
    udn = server.udn;
  });

  test('lists the album containers as folder records, with two descriptions and one Browse per level', async () => {
    http.sent.length = 0;
    const listing = await listDlnaAlbumFolders({ libraryId: udn });
    albums = listing.results;
    expect(listing.errors).toEqual([]);
    expect(albums.map((a) => a.title).sort()).toEqual(['007', 'First Light', 'Marathon', 'Two Discs']);
    for (const folder of albums) {
      expect(folder).toEqual({
        id: folder.id,
        title: folder.title,
        sourceId: `dlna::${udn}::${folder.id}`,
        path: folder.id,
        libraryId: udn,
        sourceType: 'dlna'
      });
    }
    expect(http.sent).toEqual([
      `GET ${server.base}/rootDesc.xml`,
      `GET ${server.base}/ContentDir.xml`,
      `POST ${server.base}/ctl/ContentDir`,
      `POST ${server.base}/ctl/ContentDir`
    ]);
  });

  test('an album of more than 200 tracks is read whole, in order, in two Browse pages', async () => {
    http.sent.length = 0;
    const tracks = await listDlnaFolderTracks({ sourceId: album('Marathon').sourceId, libraryId: udn });
    expect(tracks.map((t) => t.title)).toEqual(Array.from({ length: BIG_ALBUM_TRACKS }, (_, i) => `Lap ${i + 1}`));
    expect(new Set(tracks.map((t) => t.sourceTrackId)).size).toBe(BIG_ALBUM_TRACKS);
    expect(http.sent.filter((line) => line.startsWith('POST'))).toHaveLength(2);
    for (const track of tracks) {
      expect(track.sourceRef).toMatch(/^\d+\.flac$/);
      expect(track.href).toBe(`${server.base}/MediaItems/${track.sourceRef}`);
    }
  });

  test('track items carry the resource facts and read their tags from the server as a stream', async () => {
    const [first] = await listDlnaFolderTracks({ sourceId: album('First Light').sourceId, libraryId: udn });
    expect(first).toMatchObject({
      title: 'Dawn & Dusk',
      class: 'object.item.audioItem.musicTrack',
      sourceType: 'dlna',
      libraryId: udn,
      size: expect.any(Number),
      nrAudioChannels: 1
    });
    const tags = await readTags(first);
    expect(tags.common).toMatchObject({ title: 'Dawn & Dusk', album: 'First Light', albumartist: 'Aurora Band' });
    const discs = await listDlnaFolderTracks({ sourceId: album('Two Discs').sourceId, libraryId: udn });
    // MiniDLNA serves Ogg files under a ".dat" name; the tag reader goes by the content type
    expect((await readTags(discs[3])).common).toMatchObject({ title: 'Part 4', disk: { no: 2, of: 2 } });
  });

  test('a library whose number-like album title stays text', async () => {
    const tracks = await listDlnaFolderTracks({ sourceId: album('007').sourceId, libraryId: udn });
    expect(tracks.map((t) => t.title)).toEqual(['1999', 'Zero']);
    expect(album('007').title).toBe('007');
  });

  test.each(['Albums', 'album'])(
    'a server whose music tree names its album folder %s is refused with a clear message',
    async (title) => {
      const renaming: UpnpTransport = {
        makeUpnpGet: upnpHttp.makeUpnpGet,
        async makeUpnpPost(post) {
          const answer = await upnpHttp.makeUpnpPost(post);
          return { ...answer, data: String(answer.data).replace('&gt;Album&lt;', `&gt;${title}&lt;`) };
        }
      };
      await expect(listDlnaAlbumFolders({ libraryId: udn }, { http: renaming })).rejects.toThrow(
        `Media server at ${server.ip} is not laid out as MiniDLNA lays it out: its music tree has no "Album" folder`
      );
    }
  );

  test("the server's own search finds its albums, and the albums whose title holds a text", async () => {
    const directory = createContentDirectoryClient({
      deviceClient: createUpnpDeviceClient({ url: server.descriptionUrl }),
      libraryId: udn
    });
    const found = await directory.searchAlbums();
    expect(found.folders.map((f) => f.title).sort()).toEqual(['007', 'First Light', 'Marathon', 'Two Discs']);
    const light = await directory.search('1', 'Light');
    expect(light.folders.map((f) => f.title)).toContain('First Light');
    expect(light.folders.map((f) => f.title)).not.toContain('Marathon');
  });

  test('stopping the server in the middle of a listing fails it instead of answering fewer albums', async () => {
    let posts = 0;
    const stopping: UpnpTransport = {
      makeUpnpGet: upnpHttp.makeUpnpGet,
      async makeUpnpPost(post) {
        const answer = await upnpHttp.makeUpnpPost(post);
        if (++posts === 1) await server.stop();
        return answer;
      }
    };
    const failure = await listDlnaAlbumFolders({ libraryId: udn }, { http: stopping }).catch((e) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure.code).toBe('ECONNREFUSED');
    await expect(listDlnaFolderTracks({ sourceId: album('Marathon').sourceId, libraryId: udn })).rejects.toMatchObject({
      code: 'ECONNREFUSED'
    });
  });
});

describe('track references', () => {
  test.each([
    ['http://192.168.5.2:8200/MediaItems/123.flac', 'http://192.168.5.2:8200', '123.flac'],
    ['http://192.168.5.2:8200/MediaItems/45.mp3', 'http://192.168.5.2:8200', '45.mp3'],
    ['http://10.0.0.9:8200/MediaItems/45.mp3', 'http://192.168.5.2:8200', 'http:10.0.0.9:820045.mp3']
  ])('%s less %s is %s', (href, base, ref) => {
    expect(dlnaSourceRef(href, base)).toBe(ref);
  });
});
