// @vitest-environment happy-dom
// Matching albums of the database against the local MusicBrainz server.
import type { CommandArgs } from '$testing/commandArgs';
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';
import { instantPacer } from '$testing/instantPacer';

const plugin = nodeHttpPlugin();
stubByteRoute((cmd, args) => plugin.handle(cmd, args));
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => plugin.handle(cmd, args ?? {})
}));
vi.mock('./pacer', (original) => instantPacer(original));

import { freshDatabase } from '$testing/testDatabase';
import { db } from '$library/database';
import type { AlbumRecord, TrackRecord } from '$library/records';
import { startMusicBrainzServer, type MusicBrainzServer } from '../../../tests/fixtures/musicbrainz/server';
import { catalogue, NORTH, SOUTH } from '../../../tests/fixtures/musicbrainz/catalogue';
import { applyReleaseMatch, enrichLibrary } from './enrichment';
import { MUSICBRAINZ_SERVICE_KEY } from './settings';

let server: MusicBrainzServer;
beforeAll(async () => {
  server = await startMusicBrainzServer(catalogue);
});
afterAll(() => server.close());
beforeEach(async () => {
  server.clearFaults();
  localStorage.setItem(
    MUSICBRAINZ_SERVICE_KEY,
    JSON.stringify({ mbBaseUrl: server.mbBaseUrl, coverArtBaseUrl: server.coverArtBaseUrl })
  );
  await freshDatabase();
});

const LIBRARY = 'lib-1';

function album(albumId: string, releaseGroupId: string, releaseId: string, extra: Partial<AlbumRecord> = {}) {
  return {
    albumId,
    title: 'Local title',
    albumartist: 'Ørjan',
    year: 2001,
    libraryId: LIBRARY,
    libraryIds: [LIBRARY],
    disks: 1,
    edition: 'Tagged edition',
    musicbrainz_releasegroupid: releaseGroupId,
    musicbrainz_albumid: releaseId,
    musicbrainz: { status: 'tagged', source: 'file', matchedAt: '' },
    ...extra
  } as AlbumRecord;
}

const track = (albumId: string, n: number, title: string, disk = 1): TrackRecord => ({
  trackId: `${albumId}-${disk}-${n}`,
  albumId,
  title,
  disk: { no: disk, of: 1 },
  track: { no: n, of: 9 }
});

async function snapshot() {
  return { albums: await db.albums.toArray(), tracks: await db.tracks.toArray(), covers: await db.covers.toArray() };
}

describe('applyReleaseMatch', () => {
  test('the release and its group are written onto the album and the tracks it matches', async () => {
    await db.albums.put(
      album('north', NORTH.groupId, NORTH.officialId, { musicbrainz: { status: 'tagged', enrichError: 'old' } })
    );
    await db.tracks.bulkPut([
      track('north', 1, 'vinter'),
      track('north', 2, 'Spring'),
      track('north', 7, 'Sommer'),
      track('north', 8, 'Bonus')
    ]);
    await db.covers.put({ albumId: 'north', paths: ['north-cover.jpg'], status: 'available' } as never);

    const result = await applyReleaseMatch({
      albumId: 'north',
      releaseGroupId: NORTH.groupId,
      releaseId: NORTH.officialId
    });
    expect(result).toMatchObject({ albumId: 'north', tracksUpdated: 3 });

    const stored = (await db.albums.get('north'))!;
    expect(stored).toMatchObject({
      title: 'Nordlys',
      year: 1997,
      disks: 2,
      genre: 'rock',
      musicbrainz_releasegroupid: NORTH.groupId,
      musicbrainz_albumid: NORTH.officialId,
      musicbrainz_albumartistid: [NORTH.artistId],
      musicbrainz: { status: 'matched', source: 'api', matchedAt: result.matchedAt },
      updatedAt: result.matchedAt
    });
    expect(stored.musicbrainz).not.toHaveProperty('enrichError');
    expect(stored).not.toHaveProperty('edition'); // the release names none
    expect(result.matchedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    const tracks = Object.fromEntries((await db.tracks.toArray()).map((t) => [t.trackId, t]));
    expect(tracks['north-1-1']).toMatchObject({
      title: 'Vinter',
      disk: { no: 1, of: 2 },
      track: { no: 1 },
      musicbrainz_recordingid: 'n1-rec1',
      musicbrainz_trackid: 'n1-t1',
      musicbrainz_albumid: NORTH.officialId
    });
    expect(tracks['north-1-1'].track).toEqual({ no: 1 });
    expect(tracks['north-1-2'].title).toBe('Vår'); // by position, whatever its title
    expect(tracks['north-1-7']).toMatchObject({ title: 'Sommer', disk: { no: 2, of: 2 } }); // by title
    expect(tracks['north-1-8']).toEqual(track('north', 8, 'Bonus'));
    expect(await db.covers.get('north')).toBeUndefined();
  });

  test('a release of an empty date keeps the album’s year', async () => {
    await db.albums.put(album('south', SOUTH.groupId, SOUTH.releaseId));
    await applyReleaseMatch({ albumId: 'south', releaseGroupId: SOUTH.groupId, releaseId: SOUTH.releaseId });
    expect(await db.albums.get('south')).toMatchObject({
      year: 2001,
      title: 'Sør',
      musicbrainz_albumartistid: [SOUTH.artistId, SOUTH.otherArtistId]
    });
  });

  test.each([
    [
      'a release that is not in the group',
      NORTH.groupId,
      SOUTH.releaseId,
      `Release ${SOUTH.releaseId} not found in group ${NORTH.groupId}`
    ],
    ['a group the service does not know', 'f0000000-0000-4000-8000-000000000000', NORTH.officialId, 'HTTP 404']
  ])('%s fails and changes nothing', async (_, releaseGroupId, releaseId, message) => {
    await db.albums.put(album('north', NORTH.groupId, NORTH.officialId));
    await db.tracks.bulkPut([track('north', 1, 'Vinter')]);
    await db.covers.put({ albumId: 'north', paths: ['x.jpg'] } as never);
    const before = await snapshot();
    await expect(applyReleaseMatch({ albumId: 'north', releaseGroupId, releaseId })).rejects.toThrow(message);
    expect(await snapshot()).toEqual(before);
  });
});

describe('enrichLibrary', () => {
  const pauses: number[] = [];
  const clock = { sleep: async (ms: number) => void pauses.push(ms) };
  beforeEach(() => void (pauses.length = 0));

  async function run(shouldStop?: () => boolean) {
    const events = [];
    for await (const event of enrichLibrary(LIBRARY, shouldStop, clock))
      events.push({ ...event, error: event.error && (event.error as Error).message });
    return events;
  }

  test('verdicts are stored, a failing service is not a verdict: that album is matched on the next run', async () => {
    await db.albums.bulkPut([
      album('a-north', NORTH.groupId, NORTH.officialId, { musicbrainz: { status: 'tagged', matchedAt: '' } }),
      album('b-busy', SOUTH.groupId, SOUTH.releaseId, {
        musicbrainz: { status: 'tagged', matchedAt: '2020-01-01T00:00:00.000Z' }
      }),
      album('c-wrong', NORTH.groupId, SOUTH.releaseId, {
        musicbrainz: { status: 'tagged', matchedAt: '2021-01-01T00:00:00.000Z' }
      }),
      album('d-other', SOUTH.groupId, SOUTH.releaseId, { libraryIds: ['elsewhere'], libraryId: 'elsewhere' }),
      album('e-matched', SOUTH.groupId, SOUTH.releaseId, {
        musicbrainz: { status: 'matched', source: 'api', matchedAt: '' }
      })
    ]);
    // the second album's group lookup meets a busy service
    server.fail(`/ws/2/release-group/${SOUTH.groupId}`, { status: 503, retryAfter: 1, times: 1 });
    const from = server.requests.length;

    expect(await run()).toEqual([
      { current: 1, total: 3, albumId: 'a-north' },
      { current: 2, total: 3, albumId: 'b-busy', error: 'HTTP 503' },
      {
        current: 3,
        total: 3,
        albumId: 'c-wrong',
        error: `Release ${SOUTH.releaseId} not found in group ${NORTH.groupId}`
      }
    ]);
    expect(pauses).toEqual([3000, 3000]);
    // two lookups per album, none for the others; the 503 ends that album's requests
    expect(server.requests.slice(from).map((r) => r.path.split('/')[3])).toEqual([
      'release-group',
      'release',
      'release-group',
      'release-group'
    ]);

    const albums = Object.fromEntries((await db.albums.toArray()).map((a) => [a.albumId, a]));
    expect(albums['a-north'].musicbrainz).toMatchObject({ status: 'matched' });
    expect(albums['b-busy'].musicbrainz).toMatchObject({ status: 'tagged' });
    expect(albums['b-busy'].musicbrainz).not.toHaveProperty('enrichError');
    expect(albums['b-busy'].musicbrainz!.matchedAt).not.toBe('2020-01-01T00:00:00.000Z');
    expect(albums['c-wrong'].musicbrainz).toMatchObject({
      status: 'tagged',
      enrichError: `Release ${SOUTH.releaseId} not found in group ${NORTH.groupId}`
    });

    pauses.length = 0;
    expect(await run()).toEqual([{ current: 1, total: 1, albumId: 'b-busy' }]);
    expect(pauses).toEqual([]);
    expect((await db.albums.get('b-busy'))!.musicbrainz).toMatchObject({ status: 'matched', source: 'api' });
  });

  test('a refused connection is not a verdict; a stop before the first album writes nothing', async () => {
    await db.albums.bulkPut([
      album('a', NORTH.groupId, NORTH.officialId, { musicbrainz: { status: 'tagged', matchedAt: '1' } }),
      album('b', SOUTH.groupId, SOUTH.releaseId, { musicbrainz: { status: 'tagged', matchedAt: '2' } })
    ]);
    const before = await snapshot();
    expect(await run(() => true)).toEqual([]);
    expect(await snapshot()).toEqual(before);

    localStorage.setItem(MUSICBRAINZ_SERVICE_KEY, JSON.stringify({ mbBaseUrl: 'http://127.0.0.1:1/ws/2' }));
    let handled = 0;
    const events = await run(() => handled++ >= 1); // stops during the pause after the first album
    expect(events).toHaveLength(1);
    expect(events[0]).toMatchObject({ current: 1, total: 2, albumId: 'a' });
    const a = (await db.albums.get('a'))!;
    expect(a.musicbrainz).toMatchObject({ status: 'tagged' });
    expect(a.musicbrainz).not.toHaveProperty('enrichError');
    expect((await db.albums.get('b'))!.musicbrainz).toEqual({ status: 'tagged', matchedAt: '2' });
  });

  test('a library without candidates yields nothing', async () => {
    expect(await run()).toEqual([]);
  });
});
