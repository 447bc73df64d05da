// @vitest-environment happy-dom
// The lyrics lookup against the local stand-in of the lyrics service.
import type { CommandArgs } from '$testing/commandArgs';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';

const plugin = nodeHttpPlugin();
stubByteRoute((cmd, args) => plugin.handle(cmd, args));
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => plugin.handle(cmd, args ?? {})
}));

import { startLyricsServer, type LyricsServer } from '../../../tests/fixtures/lyrics/server';
import { lookupLyrics, plainFromSynced } from './lookupLyrics';
import { LYRICS_BASE_URL_DEFAULT, LYRICS_SERVICE_KEY, lyricsBaseUrl } from './settings';

let server: LyricsServer;
beforeAll(async () => {
  server = await startLyricsServer([
    {
      artist: 'Ørjan & Kari',
      title: 'Vår: live?',
      plainLyrics: 'line one\nline two',
      syncedLyrics: '[00:01.00] line one'
    },
    { artist: 'Ørjan', title: 'Timed', syncedLyrics: '[00:01.00] first\n[00:02.50]second' },
    { artist: 'Ørjan', title: 'Instrumental' },
    { artist: 'Ørjan', title: 'Broken', plainLyrics: 'x', fails: true },
    // a song's worth of text far past any song, and an answer past the byte cap
    { artist: 'Ørjan', title: 'Endless', plainLyrics: 'la '.repeat(40_000) },
    { artist: 'Ørjan', title: 'Huge', syncedLyrics: '[00:01.00] '.repeat(200_000) }
  ]);
});
afterAll(() => server.close());
beforeEach(() => localStorage.setItem(LYRICS_SERVICE_KEY, JSON.stringify({ baseUrl: `${server.base}/` })));

describe('lookupLyrics', () => {
  test('asks /api/get by artist and title, form-encoded, and answers both kinds of lyrics', async () => {
    expect(await lookupLyrics({ artist: 'Ørjan & Kari', title: 'Vår: live?' })).toEqual({
      plainLyrics: 'line one\nline two',
      syncedLyrics: '[00:01.00] line one'
    });
    expect(server.requests.at(-1)).toEqual({ artist_name: 'Ørjan & Kari', track_name: 'Vår: live?' });
    expect(plugin.sent.at(-1)).toBe(
      `GET ${server.base}/api/get?artist_name=%C3%98rjan+%26+Kari&track_name=V%C3%A5r%3A+live%3F`
    );
  });

  test('only time-marked lyrics answer an empty plain text; the panel reads them without the marks', async () => {
    const found = await lookupLyrics({ artist: 'Ørjan', title: 'Timed' });
    expect(found.plainLyrics).toBe('');
    expect(plainFromSynced(found.syncedLyrics)).toBe('first\nsecond');
  });

  test('lyrics past a sane length, or an answer past its byte cap, are refused', async () => {
    await expect(lookupLyrics({ artist: 'Ørjan', title: 'Endless' })).rejects.toThrow(
      'The lyrics found for "Ørjan - Endless" are longer than 100,000 characters: they were not kept'
    );
    await expect(lookupLyrics({ artist: 'Ørjan', title: 'Huge' })).rejects.toThrow(
      'The answer is larger than 1 MiB: it was not read'
    );
  });

  test.each([
    ['not known (404)', 'Unknown'],
    ['without lyrics', 'Instrumental'],
    ['failing (500)', 'Broken']
  ])('a song %s fails with "No lyrics found for ..."', async (_, title) => {
    await expect(lookupLyrics({ artist: 'Ørjan', title })).rejects.toThrow(`No lyrics found for "Ørjan - ${title}"`);
  });

  test('no artist or no title fails before any request', async () => {
    const sent = server.requests.length;
    for (const query of [{ title: 'x' }, { artist: 'y', title: '' }])
      await expect(lookupLyrics(query)).rejects.toThrow('artist and title are required');
    expect(server.requests.length).toBe(sent);
  });

  test('a service that does not answer fails with the client’s text', async () => {
    localStorage.setItem(LYRICS_SERVICE_KEY, JSON.stringify({ baseUrl: 'http://127.0.0.1:1' }));
    await expect(lookupLyrics({ artist: 'a', title: 'b' })).rejects.toThrow("Couldn't connect to server");
  });

  test.each([
    [undefined, LYRICS_BASE_URL_DEFAULT],
    ['{"baseUrl":"ftp://x"}', LYRICS_BASE_URL_DEFAULT],
    ['not json', LYRICS_BASE_URL_DEFAULT],
    ['{"baseUrl":"http://127.0.0.1:5/lyrics//"}', 'http://127.0.0.1:5/lyrics']
  ])('the setting %s gives the base address %s', (stored, base) => {
    if (stored === undefined) localStorage.removeItem(LYRICS_SERVICE_KEY);
    else localStorage.setItem(LYRICS_SERVICE_KEY, stored);
    expect(lyricsBaseUrl()).toBe(base);
  });
});
