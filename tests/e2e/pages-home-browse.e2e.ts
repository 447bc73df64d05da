// The home and browse pages in the real window: the random picks of a folder library ingested by
// the real ingestion and of the demonstration library, the refresh button, the browse overview
// with lists made from the playback history, and a category that pages in as it scrolls.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from './harness';
import { buildIngestBundle } from './ingest/bundle';
import { makeTrack } from '../fixtures/audioLibrary';

afterAll(stopDisplay);

const PICK = '[data-testid="random-album-shelf"] [data-testid="album-title-link"]';

/** The album addresses that the cards under `selector` link to, in page order. */
const albumLinks = (s: Session, selector: string) =>
  s.execute<string[]>(
    `return [...document.querySelectorAll(arguments[0])].map((a) => a.getAttribute('href'))`,
    selector
  );

const texts = (s: Session, selector: string) =>
  s.execute<string[]>(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, selector);

async function waitCount(s: Session, selector: string, atLeast: number): Promise<string[]> {
  return waitFor(`${atLeast} of ${selector}`, async () => {
    const links = await albumLinks(s, selector);
    return links.length >= atLeast ? links : undefined;
  });
}

/** One press of the Tab key, as the keyboard sends it. */
async function pressTab(s: Session): Promise<void> {
  const key = (type: string) => ({ type, value: '\uE004' });
  await s.call('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [key('keyDown'), key('keyUp')] }]
  });
  await s.call('DELETE', '/actions');
}

const GRID_CARDS = '[data-testid="browse-album-grid"] [data-testid="album-title-link"]';

/** Opens a browse list and answers the album count of its heading once it has arrived. */
async function countInHeading(s: Session, path: string): Promise<number> {
  await s.goto(path);
  const heading = await waitFor(`the count on ${path}`, async () => {
    const text = await s.text('h1');
    return text && /\((\d+)\)$/.test(text) && !text.endsWith('(0)') ? text : undefined;
  });
  return Number(/\((\d+)\)$/.exec(heading)![1]);
}

interface GridState {
  loaded: number;
  positions: number[];
  firstHref: string | null;
  scrollHeight: number;
  viewCovered: boolean;
}

/**
 * Defines `main` and `state()`: what the album grid has read and draws, and whether the drawn
 * cards cover all of the grid that is in view (no empty space where cards belong).
 */
const GRID_STATE = `
  const main = document.querySelector('[data-testid="main-page-content"]');
  const state = () => {
    const grid = document.querySelector('[data-testid="browse-album-grid"]');
    const cards = [...grid.querySelectorAll('[data-position]')];
    const view = main.getBoundingClientRect();
    const whole = cards[0]?.parentElement.parentElement.getBoundingClientRect();
    const [top, bottom] = [Math.max(view.top, whole?.top ?? 0), Math.min(view.bottom, whole?.bottom ?? 0)];
    const rects = cards.map((card) => card.getBoundingClientRect());
    return {
      loaded: Number(grid.dataset.loadedCount),
      positions: cards.map((card) => Number(card.dataset.position)),
      firstHref: grid.querySelector('[data-testid="album-title-link"]')?.getAttribute('href') ?? null,
      scrollHeight: main.scrollHeight,
      viewCovered: rects.length > 0 && rects[0].top <= top + 1 && rects[rects.length - 1].bottom >= bottom - 1
    };
  };`;

/** A full page load of `address` (the boot runs again); waits for `selector` on the new page. */
async function reload(s: Session, address: string, selector: string): Promise<void> {
  await s.execute('window.__leaving = true; location.assign(arguments[0])', address);
  await waitFor(`${selector} on ${address}`, async () =>
    (await s.execute<boolean>('return !window.__leaving && !!document.querySelector(arguments[0])', selector))
      ? true
      : undefined
  );
}

/** Adds records to a table of the library database with the browser's own IndexedDB interface. */
function addRecords(s: Session, table: string, records: unknown[]): Promise<string> {
  return s.executeAsync<string>(
    `const [table, records, done] = arguments;
     const request = indexedDB.open('korvel');
     request.onsuccess = () => {
       const db = request.result;
       const tx = db.transaction(table, 'readwrite');
       for (const record of records) tx.objectStore(table).put(record);
       tx.oncomplete = () => { db.close(); done('ok'); };
       tx.onerror = () => done(String(tx.error));
     };
     request.onerror = () => done(String(request.error));`,
    table,
    records
  );
}

describe('a folder library ingested in the window', () => {
  let profile: Profile;
  let s: Session;
  let root: string;
  const long = ['Amber', 'Birch', 'Cedar', 'Dune', 'Elm', 'Fjord', 'Gale'];

  beforeAll(async () => {
    root = mkdtempSync(join(tmpdir(), 'korvel-home-e2e-'));
    const album = (title: string, tracks: number) => {
      for (let n = 1; n <= tracks; n++) {
        makeTrack(join(root, title, `${n}.flac`), {
          file: '',
          seconds: 0.1,
          tags: {
            title: `${title} ${n}`,
            artist: `${title} Band`,
            album_artist: `${title} Band`,
            album: title,
            track: String(n),
            date: '2001',
            genre: 'Rock'
          }
        });
      }
    };
    long.forEach((title) => album(title, 6));
    album('Short', 5);

    profile = new Profile();
    s = await Session.start(profile);
    await s.addBundle(await buildIngestBundle());
    for (const [name, ...args] of [
      ['reset'],
      ['addFolderLibrary', 'fixtures', root],
      ['scanAndIngest', 'fixtures']
    ] as const)
      await s.callPage('korvelIngest', name, ...args);
  });

  afterAll(async () => {
    await s?.close();
    profile?.remove();
    rmSync(root, { recursive: true, force: true });
  });

  test('home picks 6 albums of at least 6 tracks and keeps them across a reload', async () => {
    await reload(s, '/app', PICK);
    const picks = await waitCount(s, PICK, 6);
    const titles = await texts(s, PICK);
    expect(picks).toHaveLength(6);
    expect(
      titles.every((title) => long.includes(title)),
      titles.join()
    ).toBe(true);
    await reload(s, '/app', PICK);
    expect(await waitCount(s, PICK, 6)).toEqual(picks);
  });

  test('the frame as found in use: card buttons hold their labels, Ctrl K, no sideways scroll on the player page, Italian library texts', async () => {
    await reload(s, '/app', PICK);
    await waitCount(s, PICK, 6);
    expect(await texts(s, '[data-testid="search-shortcut"]')).toEqual(['CtrlK']);
    // every label inside its button, and the buttons of a card side by side without overlap
    const cards = await s.execute<{ fits: boolean; apart: boolean }[]>(
      `return [...document.querySelectorAll('[aria-label="Play album"]')].map((play) => {
         const enqueue = play.parentElement.querySelector('[aria-label="Enqueue album"]');
         const [a, b] = [play.getBoundingClientRect(), enqueue.getBoundingClientRect()];
         return { fits: [play, enqueue].every((button) => button.scrollWidth <= button.clientWidth),
                  apart: a.right <= b.left || b.bottom <= a.top || a.bottom <= b.top };
       })`
    );
    expect(cards.length).toBeGreaterThan(0);
    expect(
      cards.every((card) => card.fits && card.apart),
      JSON.stringify(cards)
    ).toBe(true);
    await s.execute(
      `document.querySelector('[aria-label="Play album"]').parentElement.parentElement.style.opacity = '1'`
    );
    await s.screenshot('album-card-buttons');
    await s.goto('/app/player');
    await s.waitText('[data-testid="player-page"]');
    const overflow = await s.execute<number[]>(
      `return [document.scrollingElement, ...document.querySelectorAll('*')].filter((e) => e && e.scrollWidth > e.clientWidth + 1 && ['auto', 'scroll'].includes(getComputedStyle(e).overflowX)).map((e) => e.scrollWidth - e.clientWidth)`
    );
    expect(overflow).toEqual([]);
    await s.screenshot('player-page');
    await s.execute('localStorage.setItem("locale", "it")');
    await reload(s, '/app/library/fixtures', '[data-testid="library-enrich"]');
    const page = await s.execute<string>('return document.body.innerText');
    expect(page).toContain('Arricchisci');
    expect(page).not.toContain('Fetch metadata from MusicBrainz for matched albums.');
    await s.screenshot('library-page-it');
    await s.execute('localStorage.removeItem("locale")');
  });

  test('the browse overview lists what was played, skipping a played track whose album is gone', async () => {
    const tracks = await s.executeAsync<{ trackId: string; albumId: string; title: string }[]>(
      `const done = arguments[0];
       const request = indexedDB.open('korvel');
       request.onsuccess = () => {
         const all = request.result.transaction('tracks').objectStore('tracks').getAll();
         all.onsuccess = () => { request.result.close(); done(all.result); };
       };`
    );
    const byTitle = Object.fromEntries(tracks.map((track) => [track.title, track]));
    const played = ['Amber 1', 'Birch 2', 'Amber 1'].map((title) => byTitle[title]);
    expect(await addRecords(s, 'tracks', [{ trackId: 'orphan', albumId: 'album-gone', title: 'Orphan' }])).toBe('ok');
    const history = [
      ...played,
      { trackId: 'orphan', albumId: 'album-gone' },
      { trackId: 'deleted-track', albumId: played[0].albumId }
    ];
    expect(
      await addRecords(
        s,
        'playbackHistory',
        history.map(({ trackId, albumId }, i) => ({ trackId, albumId, timestamp: 1000 + i }))
      )
    ).toBe('ok');

    await reload(s, '/app/browse', '[data-testid="browse-macro-category-grid"]');
    await s.waitText('[data-testid="browse-recent-tracks"] [data-testid="track-title"]');
    expect(await texts(s, '[data-testid="browse-recent-tracks"] [data-testid="track-title"]')).toEqual([
      'Amber 1',
      'Birch 2'
    ]);
    expect(await texts(s, '[data-testid="browse-recent-tracks"] li')).toContain('Track no longer available');
    expect(await texts(s, '[data-testid="browse-latest-albums"] [data-testid="album-title-link"]')).toEqual([
      'Amber',
      'Birch'
    ]);
    expect(
      await s.execute(
        'return document.querySelectorAll(\'[data-testid="browse-macro-category-grid"] [role="button"]\').length'
      )
    ).toBe(4);

    await s.click('[data-testid="category-personal"]');
    await s.waitText('[data-testid="category-library-fixtures"]');
    await s.click('[data-testid="category-latest-albums"]');
    await waitFor('the latest albums', async () =>
      (await s.text('h1'))?.startsWith('Latest Albums (8)') ? true : undefined
    );
    expect(await waitCount(s, '[data-testid="browse-album-grid"] [data-testid="album-title-link"]', 8)).toHaveLength(8);
  });
});

describe('the demonstration library', () => {
  let profile: Profile;
  let s: Session;

  beforeAll(async () => {
    profile = new Profile();
    s = await Session.start(profile, { args: ['--demo'] });
  });

  afterAll(async () => {
    await s?.close();
    profile?.remove();
  });

  test('Refresh picks other albums at once', async () => {
    await reload(s, '/app', PICK);
    const before = await waitCount(s, PICK, 6);
    const stamp = await s.execute<string>(
      'return document.querySelector(\'[data-testid="random-album-shelf"]\').dataset.lastUpdate'
    );
    await s.click('[data-testid="random-album-refresh"]');
    const after = await waitFor('a new pick', async () => {
      const shelf = await s.execute<string>(
        'return document.querySelector(\'[data-testid="random-album-shelf"]\').dataset.lastUpdate'
      );
      const links = await albumLinks(s, PICK);
      return shelf !== stamp && links.length === 6 ? links : undefined;
    });
    expect(after).not.toEqual(before);
  });

  test('a category reads its pages as the list scrolls, holding only the cards in view', async () => {
    // 400 more LPs, of another release type, make the list many views long (written once the
    // demonstration library is in its database)
    await reload(s, '/app', PICK);
    await waitCount(s, PICK, 6);
    const extra = Array.from({ length: 400 }, (_, i) => ({
      albumId: `zz-extra-${String(i).padStart(3, '0')}`,
      title: `Extra ${i}`,
      albumartist: 'Extra Artist',
      artistId: 'extra-artist',
      libraryIds: ['demo'],
      format: 'lp',
      type: 'live',
      tracks: 8,
      createdAt: '2020-01-01T00:00:00.000Z'
    }));
    expect(await addRecords(s, 'albums', extra)).toBe('ok');
    // written past the interface: a new page load forgets the key lists it kept
    await reload(s, '/app', PICK);
    await waitCount(s, PICK, 6);
    const total = await countInHeading(s, '/app/browse/lps');
    expect(total).toBeGreaterThan(420);
    const first = (
      await waitFor('the first page', async () => {
        const state = await s.execute<GridState>(`${GRID_STATE} return state();`);
        return state.loaded >= 20 && state.viewCovered ? state : undefined;
      })
    ).firstHref;

    // Tab goes on from the last card drawn at first to the album after it
    const firstDrawn = await s.execute<GridState>(`${GRID_STATE} return state();`);
    const last = firstDrawn.positions.at(-1)!;
    await s.execute(
      `document.querySelector('[data-position="' + arguments[0] + '"] [data-testid="album-artist-link"]').focus()`,
      last
    );
    await waitFor('the row after the focused card drawn', async () =>
      (await s.execute<GridState>(`${GRID_STATE} return state();`)).positions.includes(last + 1) ? true : undefined
    );
    await pressTab(s);
    await waitFor(`the focus on the card after ${last}`, async () =>
      (await s.execute(`return document.activeElement.closest('[data-position]')?.dataset.position`)) ===
      String(last + 1)
        ? true
        : undefined
    );

    // each scroll to the end reads the next page, until every album has been read
    const end = await waitFor(
      'every page read',
      async () => {
        const state = await s.execute<GridState>(`${GRID_STATE} main.scrollTop = main.scrollHeight; return state();`);
        return state.loaded >= total ? state : undefined;
      },
      60_000
    );
    expect(end.loaded).toBe(total);
    // the focused card has left the page: the focus stays in the grid, not back at the document's start
    expect(
      await s.execute(
        `return document.querySelector('[data-testid="browse-album-grid"]').contains(document.activeElement)`
      )
    ).toBe(true);
    // settled at the end: the last album drawn, the view filled with cards, a few rows in the page
    const atEnd = await waitFor('the last rows drawn', async () => {
      const state = await s.execute<GridState>(`${GRID_STATE} main.scrollTop = main.scrollHeight; return state();`);
      return state.positions.at(-1) === total - 1 && state.viewCovered ? state : undefined;
    });
    expect(atEnd.positions).toEqual(atEnd.positions.map((_, i) => atEnd.positions[0] + i));
    expect(atEnd.positions.length).toBeLessThan(total / 4);

    // halfway down the cards in view are drawn, and back at the top the first album is there again,
    // with the scroll height of the whole list kept all the way
    const middle = await s.execute<GridState>(`${GRID_STATE} main.scrollTop = main.scrollHeight / 2; return state();`);
    const halfway = await waitFor('cards halfway', async () => {
      const state = await s.execute<GridState>(`${GRID_STATE} return state();`);
      return state.viewCovered ? state : undefined;
    });
    expect(halfway.positions[0]).toBeGreaterThan(0);
    expect(halfway.positions.at(-1)).toBeLessThan(total - 1);
    const top = await waitFor('the first album again', async () => {
      const state = await s.execute<GridState>(`${GRID_STATE} main.scrollTop = 0; return state();`);
      return state.firstHref === first && state.viewCovered ? state : undefined;
    });
    expect(new Set([atEnd.scrollHeight, middle.scrollHeight, top.scrollHeight]).size).toBe(1);
    expect(top.positions[0]).toBe(0);

    // with cards this small the end of the list stays in view after every page: each page still loads
    await s.execute(`const style = document.createElement('style'); style.id = 'tiny-cards';
                     style.textContent = '[data-testid="browse-album-grid"] .grid { grid-template-columns: repeat(30, 1fr) !important }';
                     document.head.appendChild(style);`);
    const studio = await countInHeading(s, '/app/browse/studio');
    expect(studio).toBeGreaterThan(20);
    const everything = await waitCount(s, GRID_CARDS, studio);
    expect(new Set(everything).size).toBe(studio);
    await s.execute('document.getElementById("tiny-cards").remove()');
  });

  test('screenshots of home and browse in the light and the dark theme', async () => {
    for (const mode of ['light', 'dark']) {
      await s.execute('localStorage.setItem("theme-mode", arguments[0])', mode);
      await reload(s, '/app', PICK);
      await waitCount(s, PICK, 6);
      expect(await s.execute<string>('return document.documentElement.dataset.theme')).toBe(
        mode === 'light' ? 'bumblebee' : 'night'
      );
      await s.screenshot(`home-${mode}`);
      await s.goto('/app/browse');
      await s.waitText('[data-testid="browse-macro-category-grid"]');
      await s.screenshot(`browse-${mode}`);
    }
  });
});
