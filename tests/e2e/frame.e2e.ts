// The interface frame in the real window: the first start, the demonstration library, the
// layouts' bars, the error pages, the search shortcut and the history step with scroll restore.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { profilePerTest, Session, waitFor } from './harness';

const profile = profilePerTest();

const CTRL = '\uE009';
const ALT = '\uE00A';
const LEFT = '\uE012';

/** Presses a key with a modifier held, through WebDriver's real key input. */
async function chord(s: Session, modifier: string, key: string): Promise<void> {
  const actions = [modifier, key].map((value) => ({ type: 'keyDown', value }));
  const releases = [key, modifier].map((value) => ({ type: 'keyUp', value }));
  await s.call('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [...actions, ...releases] }]
  });
  await s.call('DELETE', '/actions');
}

const path = (s: Session) => s.execute<string>('return location.pathname');
const shown = (s: Session, testId: string) =>
  s.execute<boolean>(`return !!document.querySelector('[data-testid="${testId}"]')`);

/**
 * Whether each bar shows, once those expected to show have come: the player bar's code loads
 * only after the layout is drawn, later still on a loaded machine.
 */
async function barsShown(s: Session, bars: [string, boolean][]): Promise<boolean[]> {
  const due = bars.filter(([, expected]) => expected).map(([testId]) => testId);
  await waitFor(`${due.join(' and ')} to show`, async () =>
    (await Promise.all(due.map((testId) => shown(s, testId)))).every(Boolean) ? true : undefined
  ).catch(() => undefined); // what shows then is compared below, and named there if wrong
  return Promise.all(bars.map(([testId]) => shown(s, testId)));
}

async function waitPath(s: Session, expected: string): Promise<void> {
  await waitFor(`address ${expected}`, async () => ((await path(s)) === expected ? true : undefined));
}

/** A full page load of `address`, which runs the boot again. */
async function open(s: Session, address: string, testId: string): Promise<void> {
  // the old page carries a mark, so the wait below only ends on the new one
  await s.execute('window.__leaving = true; location.assign(arguments[0])', address);
  await waitFor(`${testId} on ${address}`, async () =>
    (await s.execute<boolean>(`return !window.__leaving && !!document.querySelector('[data-testid="${testId}"]')`))
      ? true
      : undefined
  );
}

/** Counts the records of one table of the library database. */
function count(s: Session, table: string): Promise<number> {
  return s.executeAsync<number>(
    `const [table, done] = arguments;
     const request = indexedDB.open('korvel');
     request.onsuccess = () => {
       const db = request.result;
       const c = db.transaction(table).objectStore(table).count();
       c.onsuccess = () => { db.close(); done(c.result); };
       c.onerror = () => done(-1);
     };
     request.onerror = () => done(-1);`,
    table
  );
}

describe('interface frame', () => {
  test('a first start lands on the welcome page without top bar or player bar', async () => {
    const s = await Session.start(profile());
    try {
      await waitPath(s, '/app/welcome/desktop');
      await waitFor('the dock', async () => ((await shown(s, 'dock-wide')) ? true : undefined));
      expect(await s.text('[data-testid="product-name"]')).toBe('Korvel');
      expect(await shown(s, 'top-bar')).toBe(false);
      expect(await shown(s, 'player-bar')).toBe(false);
      expect(await s.execute('return document.title')).toBe('Korvel');
    } finally {
      await s.close();
    }
  });

  test('--demo fills 20 artists once; a second --demo skips the generation', async () => {
    const p = profile();
    let s = await Session.start(p, { args: ['--demo'] });
    let albums: number;
    try {
      await waitFor('the main layout', async () => ((await shown(s, 'main-layout')) ? true : undefined));
      expect(await path(s)).toBe('/app');
      expect(await count(s, 'artists')).toBe(20);
      albums = await count(s, 'albums');
      expect(albums).toBeGreaterThanOrEqual(20);
      expect(await s.execute(`return JSON.parse(localStorage.getItem('library:demo-library')).friendlyName`)).toBe(
        'Demo Library'
      );
    } finally {
      await s.close();
    }
    s = await Session.start(p, { args: ['--demo'] });
    try {
      await waitFor('the main layout', async () => ((await shown(s, 'main-layout')) ? true : undefined));
      expect(await count(s, 'artists')).toBe(20);
      expect(await count(s, 'albums')).toBe(albums);
    } finally {
      await s.close();
    }
    const log = readFileSync(join(p.localData, 'logs/Korvel.log'), 'utf8');
    expect(log).toContain('DEMO | Seeding database with pseudo-random data...');
    expect(log).toContain('DEMO | Database already populated. Skipping generation.');
  });

  test('error pages, and the bars each layout shows', async () => {
    const s = await Session.start(profile());
    try {
      await waitPath(s, '/app/welcome/desktop');
      // a current queue entry makes the player bar appear on the pages that allow it; the page
      // saves its own queue as it unloads, so the stored one is written after that save
      await s.execute(`addEventListener('pagehide', () => {
                         localStorage.setItem('queue', JSON.stringify([{ trackId: 't1', title: 'Song <b>one</b>', artist: 'Someone' }]));
                         localStorage.setItem('player', JSON.stringify({ currentTrack: 0 }));
                       });`);
      await open(s, '/app/album/x', 'app-error');
      expect(await s.text('[data-testid="app-error-heading"]')).toBe('Page not found.');
      expect(await s.text('[data-testid="app-error-message"]')).toBe('Album not found: x');
      expect(
        await barsShown(s, [
          ['dock-wide', true],
          ['player-bar', true]
        ])
      ).toEqual([true, true]);
      // external text stays text
      expect(await s.text('[data-testid="now-playing-title"] span')).toBe('Song <b>one</b>');

      await open(s, '/foo', 'root-error');
      expect(await s.text('[data-testid="root-error-status"]')).toBe('404');
      expect(await s.text('[data-testid="root-error-message"]')).toBe('Not found: /foo');
      expect(await shown(s, 'dock-wide')).toBe(false);
      expect(await shown(s, 'player-bar')).toBe(false);

      for (const [address, topBar, playerBar] of [
        ['/app/player', false, false],
        ['/app/settings', false, true],
        ['/app/queue', true, true]
      ] as const) {
        await open(s, address, 'main-layout');
        const bars = await barsShown(s, [
          ['top-bar', topBar],
          ['player-bar', playerBar]
        ]);
        expect([address, ...bars]).toEqual([address, topBar, playerBar]);
      }
    } finally {
      await s.close();
    }
  });

  test('Ctrl+K focuses the search box; Alt+Left goes back and restores the scroll position', async () => {
    const s = await Session.start(profile(), { args: ['--demo'] });
    try {
      await waitFor('the main layout', async () => ((await shown(s, 'main-layout')) ? true : undefined));
      await open(s, '/app/queue', 'top-bar');
      await waitFor('the search index', async () =>
        (await s.execute<boolean>(
          `return document.querySelector('[data-testid="search-input"]')?.dataset.ready === 'true'`
        ))
          ? true
          : undefined
      );
      await chord(s, CTRL, 'k');
      expect(await s.execute('return document.activeElement?.dataset.testid')).toBe('search-input');
      await s.execute('document.activeElement.blur()');

      // a tall content area, scrolled down, then a dock step to another page
      await s.execute(`const main = document.querySelector('[data-testid="main-page-content"]');
                       const tall = document.createElement('div'); tall.style.height = '6000px'; main.appendChild(tall);
                       main.scrollTop = 1234;`);
      await s.execute(`document.querySelector('[data-testid="dock-wide"] [data-testid="dock-browse"]').click()`);
      await waitPath(s, '/app/browse');
      await s.execute(`document.querySelector('[data-testid="main-page-content"]').scrollTop = 0`);
      await chord(s, ALT, LEFT);
      await waitPath(s, '/app/queue');
      const top = await waitFor('the restored offset', async () => {
        const value = await s.execute<number>(
          `return document.querySelector('[data-testid="main-page-content"]').scrollTop`
        );
        return value > 0 ? value : undefined;
      });
      expect(top).toBe(1234);
    } finally {
      await s.close();
    }
  });

  test('typing hands the text to the search page after the pause; clearing there returns home in place', async () => {
    const s = await Session.start(profile(), { args: ['--demo'] });
    try {
      await open(s, '/app/browse', 'top-bar');
      await waitFor('the search index', async () =>
        (await s.execute<boolean>(
          `return document.querySelector('[data-testid="search-input"]')?.dataset.ready === 'true'`
        ))
          ? true
          : undefined
      );
      const depth = await s.execute<number>('return history.length');
      const input = await s.call<Record<string, string>>('POST', '/element', {
        using: 'css selector',
        value: '[data-testid="search-input"]'
      });
      const id = Object.values(input)[0];
      await s.call('POST', `/element/${id}/value`, { text: 'neon' });
      await waitPath(s, '/app/search');
      expect(await s.execute('return location.search')).toBe('?q=neon');
      expect(await s.execute<number>('return history.length')).toBe(depth + 1);
      await s.call('POST', `/element/${id}/value`, { text: ' dust' });
      await waitFor('the longer query', async () =>
        (await s.execute('return location.search')) === '?q=neon+dust' ? true : undefined
      );
      expect(await s.execute<number>('return history.length')).toBe(depth + 1);
      await s.call('POST', `/element/${id}/value`, {
        text: '\uE003'.repeat('neon dust'.length)
      });
      await waitPath(s, '/app');
      expect(await s.execute<number>('return history.length')).toBe(depth + 1);
    } finally {
      await s.close();
    }
  });
});
