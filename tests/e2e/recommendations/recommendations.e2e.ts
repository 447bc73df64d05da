// Album recommendations in the real window, against the local MusicBrainz server and a local
// chat-completions endpoint: a build from the album page's button, the automatic build of an
// album's recommendations page, removal on the recommended albums page, and a refresh with the
// endpoint switched on (its searches, its ranking, its key) and failing. One window session.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from '../harness';
import { clickEnabled } from '../libraryPages';
import { readTable } from '../mainRoad';
import { startMusicBrainzServer, type MusicBrainzServer } from '../../fixtures/musicbrainz/server';
import { BOTH, CLASSIC, SEED, tagCatalogue } from '../../fixtures/musicbrainz/tagCatalogue';
import { startChatServer, type ChatServer } from '../../fixtures/chat/server';

const KEY = `sk-e2e-${process.pid}`;
const SECOND = { ...SEED, albumId: 'seed-album-0002', title: 'Second Seed', year: undefined, releasecountry: '' };

interface Row {
  id: number;
  seedItemId: string;
  finalList: { mbid: string; title: string; artist: string; year: string }[];
  updatedAt?: string;
}

let mb: MusicBrainzServer;
let chat: ChatServer;
let profile: Profile;
let s: Session;

const enc = encodeURIComponent;
const rows = () => readTable<Row>(s, 'recommendations');

/** What the rows under `selector` show: title, its link and its attributes, artist line, origins line. */
const shownRows = (selector: string) =>
  s.execute<
    {
      title: string;
      href: string | null;
      target: string | null;
      rel: string | null;
      artist: string;
      origins: string | null;
    }[]
  >(
    `return [...document.querySelectorAll(arguments[0] + ' [data-testid="recommended-album"]')].map((row) => {
       const title = row.querySelector('[data-testid="recommended-album-title"]');
       return {
         title: title.textContent.trim(),
         href: title.getAttribute('href'),
         target: title.getAttribute('target'),
         rel: title.getAttribute('rel'),
         artist: row.querySelector('[data-testid="recommended-album-artist"]').textContent.replace(/\\s+/g, ' ').trim(),
         origins: row.querySelector('[data-testid="recommended-album-origins"]')?.textContent.trim() ?? null
       };
     })`,
    selector
  );

/** Waits until the list under `selector` shows `count` rows (and the page no spinner), and answers them. */
async function waitRows(selector: string, count: number) {
  let last: Awaited<ReturnType<typeof shownRows>> = [];
  return waitFor(
    `${count} suggestions in ${selector}`,
    async () => {
      last = await shownRows(selector);
      return last.length === count ? last : undefined;
    },
    90_000
  ).catch((failure) => {
    throw new Error(`${failure}; shown: ${JSON.stringify(last.map((r) => r.title))}`);
  });
}

const press = (selector: string) => clickEnabled(s, selector, 60_000);

beforeAll(async () => {
  [mb, chat] = await Promise.all([
    startMusicBrainzServer(tagCatalogue),
    startChatServer({ apiKey: KEY, model: 'e2e-model' })
  ]);
  profile = new Profile();
  s = await Session.start(profile, { args: ['--demo'], secretService: true });
  // a demonstration album stands behind the two seeds, so their library and fields are real; the
  // home page shows its picks once the whole demonstration library is stored
  await waitFor(
    'the demonstration library',
    async () =>
      (await s.execute<boolean>('return !!document.querySelector(\'[data-testid="album-title-link"]\')')) || undefined,
    60_000
  );
  const [demo] = await readTable<Record<string, unknown>>(s, 'albums');
  const stored = await s.executeAsync<boolean>(
    `const [albums, done] = arguments;
     const open = indexedDB.open('korvel');
     open.onerror = () => done(false);
     open.onsuccess = () => {
       const tx = open.result.transaction('albums', 'readwrite');
       for (const album of albums) tx.objectStore('albums').put(album);
       tx.oncomplete = () => { open.result.close(); done(true); };
       tx.onerror = () => done(false);
     };`,
    [SEED, SECOND].map((seed) => ({ ...demo, ...seed }))
  );
  expect(stored).toBe(true);
  // the endpoint's address and key are set, but no switch asks for it
  await s.execute(
    `localStorage.setItem('musicbrainz_service', arguments[0]); localStorage.setItem('llm', arguments[1]);`,
    JSON.stringify({ mbBaseUrl: mb.mbBaseUrl, coverArtBaseUrl: mb.coverArtBaseUrl, contact: 'e2e@korvel.test' }),
    JSON.stringify({ apiUrl: chat.url, model: 'e2e-model' })
  );
  expect(await s.invoke('plugin:secret|store', { service: 'korvel', key: 'llm-api-key', value: KEY })).toEqual({
    ok: true,
    value: null
  });
});

afterAll(async () => {
  await endWindow(s, profile);
  await Promise.all([mb?.close(), chat?.close()]);
});

describe('album recommendations in the window', () => {
  test('the album page builds a list of 20 linked suggestions; the endpoint receives nothing', async () => {
    await s.goto(`/app/album/${enc(SEED.albumId)}`);
    await waitFor('the button to know there is no list', async () =>
      (await s.execute<string>('return document.querySelector(\'[data-testid="album-similar"]\')?.ariaLabel')) ===
      'Find similar albums'
        ? true
        : undefined
    );
    await press('[data-testid="album-similar"]');
    await waitFor(
      'the recommendations page',
      async () =>
        (await s.execute<string>('return location.pathname')) === `/app/album/${enc(SEED.albumId)}/recommended`
          ? true
          : undefined,
      90_000
    );
    const shown = await waitRows('[data-testid="recommendations-list"]', 20);
    expect(await s.text('h1')).toBe(`Similar to ${SEED.title} by ${SEED.albumartist}`);

    const [row] = await rows();
    expect(shown.map((r) => r.title)).toEqual(row.finalList.map((a) => a.title));
    expect(shown.map((r) => r.href)).toEqual(
      row.finalList.map((a) => `https://listenbrainz.org/release-group/${a.mbid}`)
    );
    expect(shown.every((r) => r.target === '_blank' && r.rel === 'noopener noreferrer')).toBe(true);
    expect(
      shown
        .slice(0, 3)
        .map((r) => r.title)
        .sort()
    ).toEqual(BOTH.map((g) => g.title).sort());
    expect(shown[0].origins).toBe('discovery-period • discovery-regional');
    // the artist, then the year behind a separator when there is one
    expect(shown.map((r) => r.artist)).toEqual(
      row.finalList.map((a) => (a.year ? `${a.artist} • ${a.year}` : a.artist))
    );

    // the genre and the artist went out quoted and escaped
    expect(mb.serviceRequests().map((r) => r.query.query)).toEqual([
      'tag:"rock" AND firstreleasedate:[1992 TO 1996] AND NOT artistname:"Seed \\"Quoted\\" Artist"',
      'tag:"rock" AND (tag:"british" OR tag:"uk" OR tag:"english") AND NOT artistname:"Seed \\"Quoted\\" Artist"',
      'tag:"rock" AND (tag:classic OR tag:essential OR tag:masterpiece) AND NOT artistname:"Seed \\"Quoted\\" Artist"'
    ]);
    expect(chat.requests).toEqual([]);
  });

  test('an album without a list gets one build on its page; the browse page removes a suggestion', async () => {
    await s.goto(`/app/album/${enc(SECOND.albumId)}/recommended`);
    await waitRows('[data-testid="recommendations-list"]', 20);
    expect((await rows()).filter((r) => r.seedItemId === SECOND.albumId)).toHaveLength(1);

    await s.goto('/app/browse/recommended');
    await waitFor('two blocks', async () =>
      (await s.execute<number>('return document.querySelectorAll(\'[data-testid="recommended-block"]\').length')) === 2
        ? true
        : undefined
    );
    const labels = await s.execute<string[]>(
      'return [...document.querySelectorAll(\'[data-testid="recommended-block-label"]\')].map((e) => e.textContent.trim())'
    );
    expect(labels).toEqual([
      `Based on: ${SEED.title} by ${SEED.albumartist}`,
      `Based on: ${SECOND.title} by ${SECOND.albumartist}`
    ]);

    const block = `[data-testid="recommended-block"][data-seed="${SEED.albumId}"]`;
    const before = await waitRows(block, 20);
    await press(`${block} [data-testid="recommended-album-remove"]`);
    const after = await waitRows(block, 19);
    expect(after.map((r) => r.title)).toEqual(before.slice(1).map((r) => r.title));
    const stored = (await rows()).find((r) => r.seedItemId === SEED.albumId)!;
    expect(stored.finalList.map((a) => a.title)).toEqual(after.map((r) => r.title));
    expect(stored.updatedAt).toMatch(/Z$/);
    expect(chat.requests).toEqual([]);
  });

  test('with the endpoint switched on a refresh adds its searches and shows its ranking; a failure keeps the list', async () => {
    await s.execute(
      `localStorage.setItem('llm', arguments[0]);`,
      JSON.stringify({ apiUrl: chat.url, model: 'e2e-model', both: true })
    );
    const written = [{ url: 'https://example.invalid/a', query: 'tag:"essential"' }];
    const ranking = [
      { mbid: CLASSIC[1].id, title: CLASSIC[1].title, artist: 'Artist 51', year: '', origins: ['llm-similar'] },
      { mbid: BOTH[2].id, title: BOTH[2].title, artist: 'Artist 3', year: '1994', origins: [] }
    ];
    chat.reply({ content: '```JSON\n' + JSON.stringify(written) + '\n```' }, { content: JSON.stringify(ranking) });
    const searchesBefore = mb.serviceRequests().length;

    await s.goto(`/app/album/${enc(SEED.albumId)}/recommended`);
    await waitRows('[data-testid="recommendations-list"]', 19);
    await press('[data-testid="recommendations-refresh"]');
    const shown = await waitRows('[data-testid="recommendations-list"]', 2);
    expect(shown.map((r) => [r.title, r.artist, r.origins])).toEqual([
      [CLASSIC[1].title, 'Artist 51', 'llm-similar'],
      [BOTH[2].title, 'Artist 3 • 1994', null]
    ]);
    // every request carried the key, the model and a well-formed body (the endpoint checks them)
    expect(chat.requests.map((r) => r.problems)).toEqual([[], []]);
    expect(
      mb
        .serviceRequests()
        .slice(searchesBefore)
        .map((r) => r.query.query)
    ).toEqual([
      'tag:"rock" AND firstreleasedate:[1992 TO 1996] AND NOT artistname:"Seed \\"Quoted\\" Artist"',
      'tag:"rock" AND (tag:"british" OR tag:"uk" OR tag:"english") AND NOT artistname:"Seed \\"Quoted\\" Artist"',
      'tag:"essential"'
    ]);
    // the key never reached web storage
    expect(await s.execute<string>('return JSON.stringify(localStorage)')).not.toContain(KEY);

    chat.reply({ status: 500 });
    await press('[data-testid="recommendations-refresh"]');
    await waitFor(
      'the failure toast',
      async () =>
        (await s.execute<boolean>(
          `return [...document.querySelectorAll('[role="alert"]')].some((e) => e.textContent.includes('The recommendations could not be refreshed.') && !e.textContent.includes('HTTP 500'))`
        )) || undefined,
      60_000
    );
    await waitFor('the build to end', async () =>
      (await s.execute<string>(
        'return document.querySelector(\'[data-testid="album-recommendations"]\')?.dataset.building'
      )) === 'false'
        ? true
        : undefined
    );
    expect((await shownRows('[data-testid="recommendations-list"]')).map((r) => r.title)).toEqual(
      shown.map((r) => r.title)
    );
  });
});
