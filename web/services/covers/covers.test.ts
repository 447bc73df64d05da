// @vitest-environment happy-dom
// Cover downloads and the cover box's decisions against the local stand-in of the cover-art
// archive (its listing, a redirect to the image, real JPEG and PNG bytes), with the covers
// folder kept in memory.
import type { CommandArgs } from '$testing/commandArgs';
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';

const plugin = nodeHttpPlugin();
const files = new Map<string, Uint8Array>();
async function native(cmd: string, args: CommandArgs): Promise<unknown> {
  if (cmd.startsWith('plugin:http|')) return plugin.handle(cmd, args);
  if (cmd === 'plugin:fs|write_file') return void files.set(args.path, new Uint8Array(args.data));
  if (cmd === 'plugin:fs|read_file') {
    const bytes = files.get(args.path);
    if (!bytes) throw 'No such file or directory (os error 2)';
    return bytes;
  }
  throw new Error(`unexpected command ${cmd}`);
}
stubByteRoute(native);
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => native(cmd, args ?? {})
}));

import { freshDatabase } from '$testing/testDatabase';
import { db } from '$library/database';
import type { AlbumRecord } from '$library/records';
import {
  startMusicBrainzServer,
  type CoverArt,
  type MusicBrainzServer
} from '../../../tests/fixtures/musicbrainz/server';
import { catalogue, NORTH, SOUTH } from '../../../tests/fixtures/musicbrainz/catalogue';
import { BLUE_PNG, RED_JPEG } from '../../../tests/fixtures/musicbrainz/images';
import { MUSICBRAINZ_SERVICE_KEY } from '../musicbrainz/settings';
import { CoverNotFoundError, downloadAlbumCover } from './coverDownload';
import { loadCoverSource } from './coverSource';
import { getCover, markCoverAvailable, markCoverMissing } from './coverRecords';

let server: MusicBrainzServer;
beforeAll(async () => {
  server = await startMusicBrainzServer(catalogue);
});
afterAll(() => server.close());
beforeEach(async () => {
  server.clearFaults();
  server.resetCovers();
  server.requests.length = 0;
  files.clear();
  localStorage.setItem(
    MUSICBRAINZ_SERVICE_KEY,
    JSON.stringify({ mbBaseUrl: server.mbBaseUrl, coverArtBaseUrl: server.coverArtBaseUrl })
  );
  await freshDatabase();
});

const album = (releaseId: string | undefined, albumId = 'album-north'): AlbumRecord =>
  ({ albumId, title: 'Nordlys', musicbrainz_albumid: releaseId }) as AlbumRecord;
const HTML = new TextEncoder().encode('<html><body>Sign in to this network</body></html>');

describe('downloadAlbumCover', () => {
  test.each<[string, CoverArt, string]>([
    ['a JPEG', { bytes: RED_JPEG, contentType: 'image/jpeg' }, 'album-north-cover.jpg'],
    ['a PNG', { bytes: BLUE_PNG, contentType: 'image/png' }, 'album-north-cover.png'],
    ['a PNG without a content type', { bytes: BLUE_PNG }, 'album-north-cover.png'],
    ['a JPEG called a GIF', { bytes: RED_JPEG, contentType: 'image/gif' }, 'album-north-cover.jpg'],
    [
      'a JPEG by its small thumbnail alone',
      { bytes: RED_JPEG, contentType: 'image/jpeg', thumbnails: ['small'] },
      'album-north-cover.jpg'
    ]
  ])('%s is stored as received, through the redirect, under %s', async (_, cover, name) => {
    server.setCover(NORTH.officialId, cover);
    const result = await downloadAlbumCover(album(NORTH.officialId));
    expect(result.covers).toEqual([name]);
    expect(files.get(`covers/${name}`)).toEqual(cover.bytes);
    expect(await getCover('album-north')).toMatchObject({ paths: [name], status: 'available' });
    const thumbnail = cover.thumbnails?.[0] ?? '250';
    expect(server.coverRequests().map((r) => r.path)).toEqual([
      `/caa/release/${NORTH.officialId}`,
      `/caa/images/${NORTH.officialId}-${thumbnail}.jpg`,
      `/img/${NORTH.officialId}`
    ]);
  });

  test.each<[string, CoverArt, string]>([
    ['a web page in place of the image', { bytes: HTML, contentType: 'text/html' }, 'not a PNG, JPEG or WebP image'],
    [
      'a listing without the usable thumbnails',
      { bytes: RED_JPEG, thumbnails: ['500'] },
      'Missing thumbnail in MB response.'
    ],
    ['a listing without images', { bytes: RED_JPEG, noImages: true }, 'No image in the cover-art listing.']
  ])('%s fails and stores nothing', async (_, cover, message) => {
    server.setCover(NORTH.officialId, cover);
    await expect(downloadAlbumCover(album(NORTH.officialId))).rejects.toThrow(message);
    expect(files.size).toBe(0);
    expect(await db.covers.count()).toBe(0);
  });

  test('a release the archive does not know fails with CoverNotFoundError; no release sends nothing', async () => {
    const failure = await downloadAlbumCover(album(SOUTH.releaseId)).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CoverNotFoundError);
    expect(failure).toMatchObject({ message: 'Cover not found for Nordlys', albumId: 'album-north' });
    server.requests.length = 0;
    expect((await downloadAlbumCover(album(undefined))).covers).toEqual([]);
    expect(server.requests).toEqual([]);
  });

  test('an album key that is not one plain path segment is refused before any request', async () => {
    await expect(downloadAlbumCover(album(NORTH.officialId, '../escape'))).rejects.toThrow('Unsafe file name');
    expect(server.requests).toEqual([]);
  });
});

describe('what the cover box shows', () => {
  // object URLs stand for their blobs, so a test can read what a cover box would draw
  const blobs = new Map<string, Blob>();
  beforeEach(() => {
    blobs.clear();
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      const url = `blob:korvel://localhost/${blobs.size}`;
      blobs.set(url, blob as Blob);
      return url;
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void blobs.delete(url));
    return () => vi.restoreAllMocks();
  });
  const load = (releaseId = NORTH.officialId) =>
    loadCoverSource(album(releaseId), { stillWanted: () => true, downloading: () => {} });
  const shownBytes = async (source: Awaited<ReturnType<typeof load>>) =>
    typeof source === 'object' ? new Uint8Array(await blobs.get(source.url)!.arrayBuffer()) : source;

  test.each<[string, () => unknown, string, 'missing' | undefined]>([
    ['the archive has no cover (404)', () => undefined, SOUTH.releaseId, 'missing'],
    [
      'the listing names no usable image',
      () => server.setCover(NORTH.officialId, { bytes: RED_JPEG, noImages: true }),
      NORTH.officialId,
      'missing'
    ],
    ['the archive is busy (503)', () => server.fail('/caa/release', { status: 503 }), NORTH.officialId, undefined],
    ['the image answer fails (500)', () => server.fail('/img', { status: 500 }), NORTH.officialId, undefined],
    [
      'the image is a web page',
      () => server.setCover(NORTH.officialId, { bytes: HTML, contentType: 'text/html' }),
      NORTH.officialId,
      undefined
    ]
  ])('%s: the placeholder, and the record %s', async (_, arrange, releaseId, kept) => {
    arrange();
    expect(await load(releaseId)).toBe('missing');
    expect((await getCover('album-north'))?.status).toBe(kept);
  });

  test('after a transient failure the next display fetches the cover', async () => {
    server.fail('/caa/release', { status: 503, times: 1 });
    expect(await load()).toBe('missing');
    expect(await shownBytes(await load())).toEqual(RED_JPEG);
    expect((await getCover('album-north'))?.status).toBe('available');
  });

  test('a missing record shows the placeholder without a request; offline nothing is written', async () => {
    await markCoverMissing('album-north');
    expect(await load()).toBe('missing');
    await db.covers.clear();
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    try {
      expect(await load()).toBe('missing');
      expect(await getCover('album-north')).toBeUndefined();
    } finally {
      online.mockRestore();
    }
    expect(server.coverRequests()).toEqual([]);
  });

  test('a stored cover is shown without a request; one whose file is gone is fetched again', async () => {
    files.set('covers/album-north-cover.png', BLUE_PNG);
    await markCoverAvailable('album-north', ['album-north-cover.png']);
    expect(await shownBytes(await load())).toEqual(BLUE_PNG);
    expect(server.coverRequests()).toEqual([]);

    files.clear();
    expect(await shownBytes(await load())).toEqual(RED_JPEG);
    expect(await getCover('album-north')).toMatchObject({ paths: ['album-north-cover.jpg'] });
  });

  test('a load that is no longer wanted shows nothing and keeps no object URL', async () => {
    let wanted = true;
    const source = loadCoverSource(album(NORTH.officialId), {
      stillWanted: () => wanted,
      downloading: (running) => {
        if (!running) wanted = false;
      }
    });
    expect(await source).toBeUndefined();
    expect((await getCover('album-north'))?.status).toBe('available');
    expect(blobs.size).toBe(0);
  });
});
