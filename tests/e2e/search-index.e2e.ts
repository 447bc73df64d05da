// The search index built and searched by its worker in the real window, over the window's own
// database: the same tracks and the same hits, in the same order with the same scores, as an index
// the page builds itself, and the search page shows them.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from './harness';
import { buildPageBundle } from './pageBundle';

let profile: Profile;
let s: Session;

const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelSearchIndex', name, ...args);

beforeAll(async () => {
  profile = new Profile();
  s = await Session.start(profile);
  const bundle = await buildPageBundle(
    new URL('./search/pageEntry.ts', import.meta.url).pathname,
    'KorvelSearchIndexTest'
  );
  await s.addBundle(bundle);
});

afterAll(() => endWindow(s, profile));

const words = ['harbour', 'harb', 'harbor', 'lantern', 'quill', 'ørjan', 'nothing'];

describe('search index worker', () => {
  test('indexes the enabled libraries like the page would, and the search page shows the hits', async () => {
    const albums = [
      { albumId: 'a-on', libraryIds: ['on'] },
      { albumId: 'a-both', libraryIds: ['off', 'on'] },
      { albumId: 'a-off', libraryIds: ['off'] }
    ];
    const track = (trackId: string, albumId: string, title: string, artist: string) => ({
      trackId,
      albumId,
      title,
      artist,
      album: `Album ${albumId}`,
      href: `file:///music/${trackId}.flac`
    });
    const tracks = [
      track('t1', 'a-on', 'Harbour Lights', 'Ørjan'),
      track('t2', 'a-on', 'Lantern by the Harbour', 'Quill'),
      track('t3', 'a-both', 'Harbor', 'Someone'),
      track('t4', 'a-off', 'Harbour Fog', 'Ørjan'),
      track('t5', 'a-both', 'Quillfeather', 'Lantern Choir')
    ];
    await call(
      'store',
      [
        { libraryId: 'on', enabled: true },
        { libraryId: 'off', enabled: false }
      ],
      albums,
      tracks
    );

    const rebuilt = await call<{
      tracks: number;
      workerBuilds: number;
      onPageTracks: number;
      hits: Record<string, unknown[]>;
    }>('rebuild', words);
    expect([rebuilt.tracks, rebuilt.workerBuilds, rebuilt.onPageTracks]).toEqual([4, 1, 0]);
    expect(rebuilt.hits).toEqual(await call('builtOnPage', ['on'], words));
    const ids = (word: string) => (rebuilt.hits[word] as { id: string }[]).map((hit) => hit.id).sort();
    expect([ids('harbour'), ids('ørjan'), ids('nothing')]).toEqual([['t1', 't2', 't3'], ['t1'], []]);

    // the window's own index, built by its layout when the page loads afresh
    await s.execute(`location.href = '/app/search?q=quill'; return true;`);
    const titles = await waitFor(
      'search results for quill',
      async () =>
        (await s.execute<string[]>(
          `const box = document.querySelector('[data-testid="search-input"]');
           const titles = [...document.querySelectorAll('[data-testid=track-card] [data-testid=track-title]')].map((e) => e.textContent.trim());
           // the libraries have no folder, so they count as unreachable: show them anyway
           document.querySelector('[data-testid=btn-show-remote-empty]')?.click();
           return box?.dataset.ready === 'true' && titles.length ? titles : null;`
        )) ?? undefined,
      60_000
    );
    expect(titles.sort()).toEqual(['Lantern by the Harbour', 'Quillfeather']);
  });
});
