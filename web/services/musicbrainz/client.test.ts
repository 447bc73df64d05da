// @vitest-environment happy-dom
// The client against the local MusicBrainz server, through a stand-in of the shell's HTTP plugin.
import type { CommandArgs } from '$testing/commandArgs';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';
import { instantPacer, pacerTime } from '$testing/instantPacer';

const plugin = nodeHttpPlugin();
stubByteRoute((cmd, args) => plugin.handle(cmd, args));
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => plugin.handle(cmd, args ?? {})
}));
vi.mock('./pacer', (original) => instantPacer(original));

import { HttpError } from '$shell/http';
import { startMusicBrainzServer, type MusicBrainzServer } from '../../../tests/fixtures/musicbrainz/server';
import { catalogue, NORTH, SOUTH } from '../../../tests/fixtures/musicbrainz/catalogue';
import {
  categorizeError,
  coverImageAddress,
  coverImageGet,
  errorCategory,
  escapeSearchValue,
  loadRelease,
  loadReleaseGroup,
  lookupReleaseGroup,
  markCoverArt,
  mbGet,
  releaseCoverArt,
  releaseGroupQuery,
  searchReleaseGroups
} from './client';
import { MUSICBRAINZ_SERVICE_KEY } from './settings';

let server: MusicBrainzServer;
const last = () => server.requests.at(-1)!;

beforeAll(async () => {
  server = await startMusicBrainzServer(catalogue);
});
afterAll(() => server.close());
beforeEach(() => {
  server.clearFaults();
  localStorage.setItem(
    MUSICBRAINZ_SERVICE_KEY,
    JSON.stringify({
      mbBaseUrl: server.mbBaseUrl,
      coverArtBaseUrl: server.coverArtBaseUrl,
      contact: 'tests@korvel.test'
    })
  );
});

describe('requests', () => {
  test('fmt=json first, the parameters form-encoded, the identification headers from the settings', async () => {
    await mbGet('/release-group', { query: 'releasegroup:"a b" AND x+y', limit: 3 });
    expect(last().rawQuery).toBe('fmt=json&query=releasegroup%3A%22a+b%22+AND+x%2By&limit=3');
    expect(last().headers['user-agent']).toBe('Korvel/0.9 ( tests@korvel.test )');
    expect(last().headers.accept).toBe('application/json');
  });

  test('a caller’s headers replace both defaults', async () => {
    await mbGet('/release-group', {}, { headers: { 'X-Only': '1' } });
    expect(last().headers['user-agent']).toBeUndefined();
    expect(last().headers['x-only']).toBe('1');
  });

  test('a lookup with every part off still sends inc, empty; with all on they keep their order', async () => {
    await lookupReleaseGroup(NORTH.groupId, {
      includeArtistCredits: false,
      includeReleases: false,
      includeGenres: false,
      includeTags: false
    });
    expect(last().rawQuery).toBe('fmt=json&inc=');
    await loadRelease(NORTH.officialId);
    expect(last()).toMatchObject({ path: `/ws/2/release/${NORTH.officialId}` });
    expect(last().rawQuery).toBe('fmt=json&inc=artist-credits%2Brecordings%2Brelease-groups');
  });

  test('an image address with the http scheme is fetched with https, with the identification alone', async () => {
    const elsewhere = server.base.replace('127.0.0.1', 'localhost');
    const sent = plugin.sent.length;
    await coverImageGet(`${elsewhere}/caa/images/x.jpg`).catch(() => undefined);
    expect(plugin.sent[sent]).toBe(`GET ${elsewhere.replace('http://', 'https://')}/caa/images/x.jpg`);
  });

  test.each([
    ['https://archive.test', 'http://archive.test/a.jpg', 'https://archive.test/a.jpg'],
    ['https://archive.test', 'http://elsewhere.test/a.jpg', 'https://elsewhere.test/a.jpg'],
    ['http://127.0.0.1:9/caa', 'http://127.0.0.1:9/img/a.jpg', 'http://127.0.0.1:9/img/a.jpg'],
    ['http://127.0.0.1:9/caa', 'http://127.0.0.1:10/img/a.jpg', 'https://127.0.0.1:10/img/a.jpg'],
    ['http://127.0.0.1:9/caa', 'not an address http://x', 'not an address https://x']
  ])('archive %s: %s is fetched as %s', (archive, address, fetched) => {
    expect(coverImageAddress(address, archive)).toBe(fetched);
  });
});

describe('search', () => {
  test.each([
    [{ album: 'Nordlys' }, 'releasegroup:"Nordlys"'],
    [{ album: 'Nordlys', artist: 'Ørjan' }, 'releasegroup:"Nordlys" AND artist:"Ørjan"'],
    [{ artist: 'Ørjan', type: 'album' }, 'artist:"Ørjan" AND primarytype:"album"'],
    [
      { album: 'Say "Hi" \\ (live): 1/2', artist: 'AC/DC && Co!' },
      String.raw`releasegroup:"Say \"Hi\" \\ \(live\)\: 1\/2" AND artist:"AC\/DC \&\& Co\!"`
    ]
  ])('%j gives %s', (terms, query) => {
    expect(releaseGroupQuery(terms)).toBe(query);
  });

  test.each([
    ['plain', 'plain'],
    ['a+b-c', String.raw`a\+b\-c`],
    ['[x]{y}^~*?', String.raw`\[x\]\{y\}\^\~\*\?`]
  ])('escapes %s', (value, escaped) => {
    expect(escapeSearchValue(value)).toBe(escaped);
  });

  test('the service reads back the escaped title and finds the group; summaries carry the credit text', async () => {
    const [group] = await searchReleaseGroups({ album: 'Sør', artist: 'Kari' });
    expect(last().query).toMatchObject({ query: 'releasegroup:"Sør" AND artist:"Kari"', limit: '10', offset: '0' });
    expect(group).toMatchObject({
      id: SOUTH.groupId,
      primaryType: 'EP',
      'primary-type': 'EP',
      artistCredit: 'Ørjan & Kari',
      score: 100,
      'secondary-types': []
    });
  });

  test('nothing found is a content error', async () => {
    const failure = await searchReleaseGroups({ album: 'No such album' }).catch((e) => e);
    expect(failure.message).toBe('No results found on MusicBrainz.');
    expect(errorCategory(failure)).toBe('content');
  });
});

describe('summaries', () => {
  test('a group with its releases; a release of two media gives its recordings in order', async () => {
    const { releaseGroup, releases } = await loadReleaseGroup(NORTH.groupId);
    expect(releaseGroup).toMatchObject({ artistCredit: 'Ørjan', firstReleaseDate: '1998-03-02' });
    expect(releaseGroup.genres?.map((g) => g.name)).toEqual(['shoegaze', 'rock']);
    expect(releases.map((r) => [r.id, r.status, r.date, r.country])).toEqual([
      [NORTH.bootlegId, 'Bootleg', '1999', ''],
      [NORTH.officialId, 'Official', '1997-05-01', 'NO']
    ]);
    const { release, recordings } = await loadRelease(NORTH.officialId);
    expect(release.media).toHaveLength(2);
    expect(recordings.map((r) => [r.diskNumber, r.position, r.title, r.id, r.trackId])).toEqual([
      [1, 1, 'Vinter', 'n1-rec1', 'n1-t1'],
      [1, 2, 'Vår', 'n1-rec2', 'n1-t2'],
      [2, 1, 'Sommer', 'n2-rec1', 'n2-t1']
    ]);
  });
});

describe('failures', () => {
  test('an unknown group is an HttpError 404, a client error', async () => {
    const failure = await loadReleaseGroup('0f3b1c3e-0000-4000-8000-00000000ffff').catch((e) => e);
    expect(failure).toBeInstanceOf(HttpError);
    expect(failure.message).toBe('HTTP 404');
    expect(categorizeError(failure)).toBe('client');
  });

  test('a 503 is a server error; a refused connection and a slow answer are network errors', async () => {
    server.fail('/ws/2/release-group/', { status: 503, retryAfter: 1, times: 1 });
    expect(categorizeError(await loadReleaseGroup(NORTH.groupId).catch((e) => e))).toBe('server');

    server.fail('/ws/2/release/', { delayMs: 10_000, times: 1 });
    const slow = await mbGet(`/release/${NORTH.officialId}`, {}, { answerTimeout: 500 }).catch((e) => e);
    expect(slow.code).toBe('ETIMEDOUT');
    expect(categorizeError(slow)).toBe('network');

    localStorage.setItem(MUSICBRAINZ_SERVICE_KEY, JSON.stringify({ mbBaseUrl: 'http://127.0.0.1:1/ws/2' }));
    const refused = await mbGet('/release-group').catch((e) => e);
    expect(refused.code).toBe('ECONNREFUSED');
    expect(categorizeError(refused)).toBe('network');
  });

  test.each([
    [{ response: { status: 400 } }, 'client'],
    [{ response: { status: 499 } }, 'client'],
    [{ response: { status: 500 } }, 'server'],
    [{ response: { status: 503 } }, 'server'],
    [{ response: { status: 399 } }, 'network'],
    [Object.assign(new Error('timed out'), { code: 'ETIMEDOUT' }), 'network'],
    [new Error('anything'), 'network'],
    [null, 'network']
  ])('categorizeError(%j) is %s', (error, category) => {
    expect(categorizeError(error)).toBe(category);
  });
});

test('requests of several callers at once reach the service a second or more apart', async () => {
  const from = server.requests.length;
  pacerTime.realClock = true;
  try {
    await Promise.all([
      loadReleaseGroup(NORTH.groupId),
      loadRelease(NORTH.officialId),
      searchReleaseGroups({ album: 'Nordlys' })
    ]);
  } finally {
    pacerTime.realClock = false;
  }
  const arrivals = server.requests.slice(from).map((r) => r.at);
  expect(arrivals).toHaveLength(3);
  for (let i = 1; i < arrivals.length; i++) expect(arrivals[i] - arrivals[i - 1]).toBeGreaterThanOrEqual(1000);
});

test('markCoverArt marks each release by its own check; the archive answers 404 for one without art', async () => {
  const marked = await markCoverArt([{ id: NORTH.officialId }, { id: NORTH.bootlegId }, { id: 'x' }]);
  expect(marked.map((r) => r.hasCoverArt)).toEqual([true, false, false]);
  expect((await releaseCoverArt(NORTH.officialId)).images[0].thumbnails['250']).toContain(NORTH.officialId);
  const slow = (id: string) => (id === 'b' ? Promise.reject(new Error('timed out')) : Promise.resolve());
  expect((await markCoverArt([{ id: 'a' }, { id: 'b' }, { id: 'c' }], slow)).map((r) => r.hasCoverArt)).toEqual([
    true,
    false,
    true
  ]);
});
