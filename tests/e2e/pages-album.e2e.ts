// The album, artist and search pages in the real window, over two folder libraries of generated
// files ingested by the real ingestion (one of them then taken away, so the availability checks
// mark it unreachable), and over the demonstration library.
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from './harness';
import { buildIngestBundle } from './ingest/bundle';
import { makeTrack } from '../fixtures/audioLibrary';

afterAll(stopDisplay);

const TRACK_TITLES = '[data-testid="track-title"]';

const texts = (s: Session, selector: string) =>
  s.execute<string[]>(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())`, selector);

/** Waits until the texts under `selector` are exactly `expected`. */
async function waitTexts(s: Session, selector: string, expected: string[]): Promise<void> {
  let last: string[] = [];
  await waitFor(`${JSON.stringify(expected)} in ${selector}`, async () => {
    last = await texts(s, selector);
    return JSON.stringify(last) === JSON.stringify(expected) ? true : undefined;
  }).catch(() => expect(last).toEqual(expected));
}

/** A full page load of `address` (the boot runs again); waits for `selector` on the new page. */
async function reload(s: Session, address: string, selector: string): Promise<void> {
  await s.execute('window.__leaving = true; location.assign(arguments[0])', address);
  await waitFor(`${selector} on ${address}`, async () =>
    (await s.execute<boolean>('return !window.__leaving && !!document.querySelector(arguments[0])', selector))
      ? true
      : undefined
  );
}

/** Every record of a table of the library database, read with the browser's own IndexedDB. */
function records<T>(s: Session, table: string): Promise<T[]> {
  return s.executeAsync<T[]>(
    `const [table, done] = arguments;
     const request = indexedDB.open('korvel');
     request.onsuccess = () => {
       const db = request.result;
       try {
         const all = db.transaction(table).objectStore(table).getAll();
         all.onsuccess = () => { db.close(); done(all.result); };
         all.onerror = () => done([]);
       } catch {
         db.close();
         done([]);
       }
     };
     request.onerror = () => done([]);`,
    table
  );
}

interface Album {
  albumId: string;
  title: string;
  artistId: string;
  libraryId: string;
}

const disabled = (s: Session, selector: string) =>
  s.execute<boolean>('return document.querySelector(arguments[0])?.disabled ?? null', selector);

describe('two folder libraries, one of them taken away', () => {
  let profile: Profile;
  let s: Session;
  let near: string;
  let far: string;
  let albums: Record<string, Album>;

  beforeAll(async () => {
    near = mkdtempSync(join(tmpdir(), 'korvel-album-near-'));
    far = mkdtempSync(join(tmpdir(), 'korvel-album-far-'));
    const tags = (album: string, date: string, title: string, track: string, extra: Record<string, string> = {}) => ({
      title,
      artist: 'Ørjan',
      album_artist: 'Ørjan',
      album,
      track,
      date,
      genre: 'Rock',
      ...extra
    });
    const plater = (disc: number, n: number) =>
      tags('Tå Plater', '1999', `Spor ${disc}.${n}`, `${n}/2`, {
        disc: `${disc}/2`,
        MUSICBRAINZ_RELEASEGROUPID: 'rg-album-e2e',
        MUSICBRAINZ_ALBUMID: 'r-album-e2e'
      });
    // written out of play order: the page's order must come from the tags
    makeTrack(join(near, 'Ørjan', 'Tå Plater', 'CD2', '01.flac'), { file: '', seconds: 0.1, tags: plater(2, 1) });
    makeTrack(join(near, 'Ørjan', 'Tå Plater', 'CD1', '02.flac'), { file: '', seconds: 0.1, tags: plater(1, 2) });
    makeTrack(join(near, 'Ørjan', 'Tå Plater', 'CD1', '01.flac'), { file: '', seconds: 0.1, tags: plater(1, 1) });
    makeTrack(join(near, 'Ørjan', 'Nord', '01.flac'), {
      file: '',
      seconds: 0.1,
      tags: tags('Nord', '2005', 'Vinter', '1')
    });
    makeTrack(join(near, 'Ørjan', 'Sør', '01.flac'), {
      file: '',
      seconds: 0.1,
      tags: tags('Sør', '1987', 'Lanterna', '1')
    });
    makeTrack(join(far, 'Ørjan', 'Fjern', '01.flac'), {
      file: '',
      seconds: 0.1,
      tags: tags('Fjern', '2010', 'Lanterna Fjern', '1')
    });
    makeTrack(join(far, 'Ørjan', 'Fjern', '02.flac'), {
      file: '',
      seconds: 0.1,
      tags: tags('Fjern', '2010', 'Kystlys', '2')
    });

    profile = new Profile();
    s = await Session.start(profile);
    await s.addBundle(await buildIngestBundle());
    const call = (name: string, ...args: unknown[]) => s.callPage('korvelIngest', name, ...args);
    await call('reset');
    await call('addFolderLibrary', 'near', near);
    await call('addFolderLibrary', 'far', far);
    await call('scanAndIngest', 'near');
    await call('scanAndIngest', 'far');
    albums = Object.fromEntries((await records<Album>(s, 'albums')).map((album) => [album.title, album]));
    expect(Object.keys(albums).sort()).toEqual(['Fjern', 'Nord', 'Sør', 'Tå Plater']);

    // the interface reads the new libraries and indexes their tracks when it loads again;
    // the far library's folder is then taken away and its availability check fails
    await reload(s, '/app/browse', '[data-testid="dock-wide"]');
    renameSync(far, `${far}.away`);
  });

  afterAll(async () => {
    await s?.close();
    profile?.remove();
    for (const folder of [near, far, `${far}.away`]) if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test('an album page lists its tracks in disc and track order and plays only what can be read', async () => {
    await s.goto(`/app/album/${encodeURIComponent(albums['Tå Plater'].albumId)}`);
    await waitTexts(s, `[data-testid="album-tracks"] ${TRACK_TITLES}`, ['Spor 1.1', 'Spor 1.2', 'Spor 2.1']);
    expect(await s.text('[data-testid="album-page-title"]')).toBe('Tå Plater');
    expect(await s.text('[data-testid="album-page-meta"]')).toMatch(/^1999 • 3 tracks/);
    expect(await texts(s, '[data-testid="album-page-badges"] .badge')).toEqual(['FLAC', 'LP', 'STUDIO', '2 DISCS']);
    await waitFor('Play enabled once the folder is found', async () =>
      (await disabled(s, '[data-testid="album-play"]')) === false ? true : undefined
    );
    expect(await disabled(s, '[data-testid="album-enqueue"]')).toBe(false);
    expect(await s.text('[data-testid="album-library-offline"]')).toBeNull();

    await s.click('[data-testid="advanced-toggle"]');
    await waitTexts(s, '[data-testid="album-libraries"] a', ['near']);
    expect(await texts(s, '[data-testid="album-sources"] .badge')).toHaveLength(2);
    expect((await s.text('[data-testid="advanced-toggle"]'))?.trim()).toBe('Less');
    await s.click('[data-testid="album-copy-json"]');
    await waitTexts(s, '[data-testid="album-copy-json"]', ['Copied!']);

    // an album of the library whose folder is gone: nothing to play, and a way to the library
    await s.goto(`/app/album/${encodeURIComponent(albums['Fjern'].albumId)}`);
    await s.waitText('[data-testid="album-library-offline"]');
    expect(await disabled(s, '[data-testid="album-play"]')).toBe(true);
    expect(
      await s.execute('return document.querySelector(\'[data-testid="album-library-offline"]\').getAttribute("href")')
    ).toBe('/app/library/far');
  });

  test("an artist page lists the artist's albums by year", async () => {
    await s.goto(`/app/artist/${encodeURIComponent(albums['Nord'].artistId)}`);
    await waitTexts(s, '[data-testid="artist-albums"] [data-testid="album-title-link"]', [
      'Sør',
      'Tå Plater',
      'Nord',
      'Fjern'
    ]);
    const heading = await s.execute<string>(
      'return document.querySelector(\'[data-testid="artist-albums"]\').parentElement.querySelector("h3")?.textContent'
    );
    expect(heading).toBe('Ørjan');
  });

  test('screenshots of the album page in the light and the dark theme', async () => {
    const address = `/app/album/${encodeURIComponent(albums['Tå Plater'].albumId)}`;
    for (const mode of ['light', 'dark']) {
      await s.execute('localStorage.setItem("theme-mode", arguments[0])', mode);
      await reload(s, address, '[data-testid="album-tracks"]');
      expect(await s.execute<string>('return document.documentElement.dataset.theme')).toBe(
        mode === 'light' ? 'bumblebee' : 'night'
      );
      await s.screenshot(`album-${mode}`);
    }
  });
  test('an album waiting for resolution offers its remaining folders and is rebuilt from the chosen one', async () => {
    const { albumId } = albums['Tå Plater'];
    const answer = await s.executeAsync<string>(
      `const [albumId, done] = arguments;
       const request = indexedDB.open('korvel');
       request.onsuccess = () => {
         const db = request.result;
         const store = db.transaction('albums', 'readwrite').objectStore('albums');
         const read = store.get(albumId);
         read.onsuccess = () => {
           store.put({ ...read.result, resolutionStatus: 'manual-resolution-needed' });
           store.transaction.oncomplete = () => { db.close(); done('ok'); };
         };
       };
       request.onerror = () => done(String(request.error));`,
      albumId
    );
    expect(answer).toBe('ok');
    await reload(s, `/app/album/${encodeURIComponent(albumId)}`, '[data-testid="album-resolve"]');
    expect(await disabled(s, '[data-testid="album-play"]')).toBe(true);
    await s.click('[data-testid="album-resolve"]');
    await waitTexts(s, '[data-testid="album-resolve-library"]', ['near', 'near']);
    expect(await texts(s, '[data-testid="album-resolve-source-type"]')).toEqual(['filesystem', 'filesystem']);
    const paths = await texts(s, '[data-testid="album-resolve-path"]');
    expect(paths.map((path) => path.slice(path.lastIndexOf('/') + 1)).sort()).toEqual(['CD1', 'CD2']);
    const choice = `[aria-label="Resolve Tå Plater from near"]:nth-of-type(${paths.findIndex((path) => path.endsWith('CD1')) + 1})`;
    // the sheet slides in from below the window
    await waitFor('the picker in place', () =>
      s
        .execute<boolean>(
          'const r = document.querySelector(arguments[0]).getBoundingClientRect(); return r.bottom <= innerHeight && !document.getAnimations().length',
          choice
        )
        .then((v) => v || undefined)
    );
    await s.click(choice);
    // rebuilt from the first disc's folder alone; the other folder joins at the next ingestion
    await waitTexts(s, `[data-testid="album-tracks"] ${TRACK_TITLES}`, ['Spor 1.1', 'Spor 1.2']);
    expect(await s.text('[data-testid="album-resolve"]')).toBeNull();
    expect(await disabled(s, '[data-testid="album-play"]')).toBe(false);
  });

  test('a search with a typo finds the track; tracks of the unreachable library wait behind "Show hidden (n)"', async () => {
    await s.goto('/app/search?q=kystlys');
    await waitTexts(s, '[data-testid="search-empty"] p', ['Some libraries are unreachable']);
    expect(await s.text('[data-testid="btn-show-remote-empty"]')).toBe('Show remote content');

    await s.goto('/app/search?q=lanterne');
    await waitTexts(s, TRACK_TITLES, ['Lanterna']);
    expect((await s.text('[data-testid="btn-show-remote"]'))?.trim()).toBe('Show hidden (1)');
    await s.click('[data-testid="btn-show-remote"]');
    await waitTexts(s, TRACK_TITLES, ['Lanterna', 'Lanterna Fjern']);
    expect(await s.text('[data-testid="btn-show-remote"]')).toBeNull();
  });
});

describe('the demonstration library', () => {
  test('an album page lists its tracks in disc and track order; demonstration tracks do not play', async () => {
    const profile = new Profile();
    const s = await Session.start(profile, { args: ['--demo'] });
    try {
      // the home page's picks show once the demonstration library is in the database
      const href = await waitFor('a demonstration album', () =>
        s
          .execute<string | null>(
            'return document.querySelector(\'[data-testid="album-title-link"]\')?.getAttribute("href") ?? null'
          )
          .then((h) => h ?? undefined)
      );
      const album = (await records<Album>(s, 'albums')).find((a) => `/app/album/${a.albumId}` === href)!;
      const tracks = (
        await records<{ albumId: string; title: string; disk?: { no: number }; track?: { no: number } }>(s, 'tracks')
      )
        .filter((track) => track.albumId === album.albumId)
        .sort((a, b) => (a.disk?.no ?? 0) - (b.disk?.no ?? 0) || (a.track?.no ?? 0) - (b.track?.no ?? 0));
      expect(tracks.length).toBeGreaterThan(1);
      await s.goto(`/app/album/${encodeURIComponent(album.albumId)}`);
      await waitTexts(
        s,
        `[data-testid="album-tracks"] ${TRACK_TITLES}`,
        tracks.map((track) => track.title)
      );
      expect(await s.text('[data-testid="album-page-title"]')).toBe(album.title);
      expect(await disabled(s, '[data-testid="album-play"]')).toBe(true);
    } finally {
      await s.close();
      profile.remove();
    }
  });
});
