// @vitest-environment happy-dom
// Whole builds against the local MusicBrainz server and the local chat-completions endpoint,
// stored in the real table (fake IndexedDB); the key lives in an in-memory protected storage.
import type { CommandArgs } from '$testing/commandArgs';
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';
import { instantPacer } from '$testing/instantPacer';

const plugin = nodeHttpPlugin();
const secrets = vi.hoisted(() => new Map<string, string>());
async function handle(cmd: string, args: CommandArgs): Promise<unknown> {
  if (cmd === 'plugin:secret|load') return secrets.get(args.key as string) ?? null;
  if (cmd === 'plugin:secret|store') return void secrets.set(args.key as string, args.value as string);
  return plugin.handle(cmd, args);
}
stubByteRoute(handle);
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => handle(cmd, args ?? {})
}));
vi.mock('../musicbrainz/pacer', (original) => instantPacer(original));

import { freshDatabase } from '$testing/testDatabase';
import { startMusicBrainzServer, type MusicBrainzServer } from '../../../tests/fixtures/musicbrainz/server';
import { BOTH, CLASSIC, SEED, tagCatalogue } from '../../../tests/fixtures/musicbrainz/tagCatalogue';
import { startChatServer, type ChatServer } from '../../../tests/fixtures/chat/server';
import { MUSICBRAINZ_SERVICE_KEY } from '../musicbrainz/settings';
import { db } from '$library/database';
import { buildRecommendations } from './build';
import { runRecommendationSearches } from './searches';
import { isBuildingRecommendations, markBuildingRecommendations } from './building.svelte';
import { requestChatCompletion } from './chatCompletion';
import { latestRecommendation, listCompletedRecommendations, removeRecommendedAlbum } from './table';

const KEY = 'sk-test-0123';
let mb: MusicBrainzServer;
let chat: ChatServer;
let keyedChat: ChatServer;
beforeAll(async () => {
  [mb, chat, keyedChat] = await Promise.all([
    startMusicBrainzServer(tagCatalogue),
    startChatServer({ model: 'glm-4-air' }),
    startChatServer({ apiKey: KEY, model: 'test-model' })
  ]);
});
afterAll(() => Promise.all([mb.close(), chat.close(), keyedChat.close()]));
beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem(MUSICBRAINZ_SERVICE_KEY, JSON.stringify({ mbBaseUrl: mb.mbBaseUrl }));
  secrets.clear();
  mb.clearFaults();
  mb.requests.length = 0;
  for (const server of [chat, keyedChat]) server.requests.length = 0;
  await freshDatabase();
});

const searched = () => mb.serviceRequests().map((r) => r.query.query);
const useEndpoint = (server: ChatServer, switches: Record<string, boolean>, model = '') => {
  localStorage.setItem('llm', JSON.stringify({ apiUrl: server.url, model, ...switches }));
};

describe('local builds', () => {
  test('three searches, merged and ranked: the doubly found first, 20 kept, the endpoint untouched', async () => {
    secrets.set('llm-api-key', KEY);
    markBuildingRecommendations(SEED.albumId);
    const row = await buildRecommendations(SEED);

    expect(isBuildingRecommendations(SEED.albumId)).toBe(false);
    expect(row).toMatchObject({
      seedItemId: SEED.albumId,
      seedItemType: 'album',
      seedItem: { id: SEED.albumId, type: 'album', label: 'Seed Album by Seed "Quoted" Artist' },
      strategy: 'three-queries-local-mix',
      status: 'completed'
    });
    expect(row.date).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(row.mbQueries.map((q) => q.label)).toEqual(['discovery-period', 'discovery-regional', 'discovery-classic']);
    expect(searched()).toEqual(row.mbQueries.map((q) => q.query));
    expect(mb.serviceRequests().every((r) => r.query.limit === '20')).toBe(true);

    expect(row.finalList).toHaveLength(20);
    expect(new Set(row.finalList.map((s) => s.mbid)).size).toBe(20);
    expect(
      row.finalList
        .slice(0, 3)
        .map((s) => s.mbid)
        .sort()
    ).toEqual(BOTH.map((g) => g.id).sort());
    expect(row.finalList[0].origins).toEqual(['discovery-period', 'discovery-regional']);
    const both = row.finalList.find((s) => s.mbid === BOTH[0].id)!;
    expect(both).toEqual({
      mbid: BOTH[0].id,
      title: 'Both 1',
      artist: 'Artist 1',
      year: '1992',
      origins: ['discovery-period', 'discovery-regional']
    });
    // neither the seed artist's own album nor anything outside the genre
    expect(row.finalList.some((s) => s.title === 'Own Album' || s.title === 'Jazz Album')).toBe(false);

    expect(await latestRecommendation(SEED.albumId)).toEqual(row);
    expect(chat.requests).toEqual([]);
    expect(keyedChat.requests).toEqual([]);
  });

  test('the seed album and the albums already in the library are left out, by release group or by title and artist', async () => {
    await db.albums.bulkPut([
      {
        albumId: 'owned-by-group',
        title: 'Renamed Here',
        albumartist: 'Someone',
        musicbrainz_releasegroupid: BOTH[0].id
      },
      { albumId: 'owned-by-title', title: 'PERIOD 1', albumartist: 'artist 10' }
    ]);
    const row = await buildRecommendations({ ...SEED, musicbrainz_releasegroupid: BOTH[1].id });
    const mbids = row.finalList.map((s) => s.mbid);
    expect(mbids).not.toContain(BOTH[0].id);
    expect(mbids).not.toContain(BOTH[1].id);
    expect(row.finalList.some((s) => s.title === 'Period 1')).toBe(false);
    expect(mbids).toContain(BOTH[2].id);
    expect(row.finalList[0].mbid).toBe(BOTH[2].id);
  });

  test('a search planned twice is sent once and credits both labels', async () => {
    const query = 'tag:"rock" AND firstreleasedate:[1992 TO 1996] AND NOT artistname:"x"';
    const found = await runRecommendationSearches([
      { label: 'discovery-period', query },
      { label: 'llm-similar', query },
      { label: 'discovery-period', query }
    ]);
    expect(searched()).toEqual([query]);
    const first = found.filter((f) => f.album.mbid === found[0].album.mbid).map((f) => f.origin);
    expect(first).toEqual(['discovery-period', 'llm-similar']);
  });

  test('one failed search is a warning; all failed fail the build with the first error and store nothing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    mb.fail('/ws/2/release-group', { status: 500, times: 1 });
    const row = await buildRecommendations(SEED);
    expect(warn).toHaveBeenCalledWith('[reco] 1/3 failed', expect.any(Array));
    expect(row.finalList.every((s) => !s.origins.includes('discovery-period'))).toBe(true);

    mb.fail('/ws/2/release-group', { status: 503 });
    await expect(buildRecommendations(SEED)).rejects.toThrow('HTTP 503');
    expect(await listCompletedRecommendations()).toHaveLength(1);
    warn.mockRestore();
  });

  test('a seed without a genre stores an empty list without any request', async () => {
    const row = await buildRecommendations({ ...SEED, genre: '' });
    expect(row.mbQueries).toEqual([]);
    expect(row.finalList).toEqual([]);
    expect(mb.requests).toEqual([]);
  });

  test('two builds leave two rows; a removal changes the newest, even when it holds nothing to remove', async () => {
    const first = await buildRecommendations(SEED);
    const second = await buildRecommendations({ ...SEED, releasecountry: '' });
    expect((await latestRecommendation(SEED.albumId))!.id).toBe(second.id);

    const removed = second.finalList[0].mbid;
    await removeRecommendedAlbum(SEED.albumId, removed);
    await removeRecommendedAlbum(SEED.albumId, 'not-in-the-list');
    const [older, newer] = await listCompletedRecommendations();
    expect(older).toEqual(first);
    expect(newer.finalList.map((s) => s.mbid)).toEqual(second.finalList.slice(1).map((s) => s.mbid));
    expect(newer.updatedAt).toMatch(/Z$/);
    expect({ ...newer, finalList: second.finalList, updatedAt: undefined }).toEqual({
      ...second,
      updatedAt: undefined
    });
  });
});

describe('with the endpoint', () => {
  test('its searches replace the classic one, and its ranking is the stored list', async () => {
    secrets.set('llm-api-key', KEY);
    useEndpoint(keyedChat, { both: true }, 'test-model');
    const written = [
      { url: 'https://example.invalid/x', query: 'tag:"essential"' },
      { url: 'https://example.invalid/y', query: 'tag:rock AND tag:uk' }
    ];
    const ranking = [
      { mbid: CLASSIC[1].id, title: 'Classic 51', artist: 'Artist 51', year: '', origins: ['llm-similar'] }
    ];
    keyedChat.reply({ content: '```json\n' + JSON.stringify(written) + '\n```' }, { content: JSON.stringify(ranking) });

    const row = await buildRecommendations(SEED);
    expect(row.mbQueries.map((q) => q.label)).toEqual([
      'discovery-period',
      'discovery-regional',
      'llm-similar',
      'llm-similar'
    ]);
    expect(row.mbQueries[2]).toEqual({ ...written[0], label: 'llm-similar' });
    expect(searched().slice(2)).toEqual(written.map((q) => q.query));
    expect(row.finalList).toEqual(ranking);

    expect(keyedChat.requests.map((r) => r.problems)).toEqual([[], []]);
    const [ask, rank] = keyedChat.requests.map((r) => r.body.messages!);
    expect(ask[0]).toEqual({ role: 'system', content: 'You are a helpful assistant.' });
    expect(ask[1].content).toMatch(/^Find albums similar to "Seed Album" by Seed "Quoted" Artist, released 1994/);
    expect(rank[0]).toEqual({ role: 'system', content: 'Expert music critic.' });
    const lines = rank[1].content.split('\n');
    expect(lines[0]).toBe('Given "Seed Album by Seed "Quoted" Artist", rank top 20 albums:');
    expect(lines.at(-1)).toBe('Return EXACTLY a JSON array of best albums, sorted by relevance.');
    // the whole merged list, not cut to 20, each entry's fields in their order
    const merged = JSON.parse(lines.slice(1, -1).join('\n'));
    expect(merged.length).toBeGreaterThan(20);
    expect(Object.keys(merged[0])).toEqual(['mbid', 'title', 'artist', 'year', 'origins']);
    expect(lines[2]).toBe('  {');
  });

  test('with a ranking switch and an address but no key, no Authorization header goes out', async () => {
    useEndpoint(chat, { rankOnly: true });
    chat.reply({ content: '[]' });
    const row = await buildRecommendations(SEED);
    expect(row.mbQueries.map((q) => q.label)).toContain('discovery-classic');
    expect(row.finalList).toEqual([]);
    expect(chat.requests.map((r) => r.problems)).toEqual([[]]);
  });

  test.each([
    ['an empty choices list', { body: { choices: [] } }, 'LLM response missing choices[0].message.content'],
    ['a choice without a message', { body: { choices: [{}] } }, 'LLM response missing choices[0].message.content'],
    ['content that is not text', { body: { choices: [{ message: { content: [1] } }] } }, 'LLM response missing'],
    ['a non-array', { content: '{"query": "tag:rock"}' }, 'LLM response is not a JSON array'],
    ['an array of texts', { content: '["tag:rock"]' }, 'entries must be objects with a "query" text'],
    ['text that is not JSON', { content: 'Here are some albums' }, 'JSON'],
    ['a 500', { status: 500 }, 'HTTP 500'],
    ['a huge answer', { content: `[${'{"query":"tag:rock"},'.repeat(12_000)}{}]` }, 'LLM response is too large']
  ])('a build whose endpoint answers %s fails and stores nothing', async (_, reply, message) => {
    useEndpoint(chat, { queriesOnly: true });
    chat.reply(reply);
    await expect(buildRecommendations(SEED)).rejects.toThrow(message);
    expect(await listCompletedRecommendations()).toEqual([]);
    // the planning failed: no MusicBrainz search was made
    expect(mb.requests).toEqual([]);
  });

  test('an answer that does not come in time fails with a time-out', async () => {
    useEndpoint(chat, {});
    chat.reply({ content: '[]', delayMs: 60_000 });
    await expect(requestChatCompletion('hello', undefined, { answerTimeoutMs: 300 })).rejects.toThrow(/timed out/);
  });
});
