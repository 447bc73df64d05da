// Covers and lyrics in the real window against the local stand-ins of the cover-art archive and
// the lyrics service: covers on cards and album pages that survive a restart without a request,
// busy or silent answers that leave the placeholder for a later run, both "Download cover"
// buttons, lyrics fetched and kept, and no object URL outliving its page.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from '../harness';
import { afterStartUpIngestion, clickEnabled, reloadAt, scanFromLibraryPage } from '../libraryPages';
import { readTable } from '../mainRoad';
import { makeTrack } from '../../fixtures/audioLibrary';
import { startMusicBrainzServer, type MusicBrainzServer } from '../../fixtures/musicbrainz/server';
import { catalogue, NORTH, SOUTH } from '../../fixtures/musicbrainz/catalogue';
import { BLUE_PNG } from '../../fixtures/musicbrainz/images';
import { startLyricsServer, type LyricsServer } from '../../fixtures/lyrics/server';

interface Album {
  albumId: string;
  title: string;
  artistId: string;
}
interface Track {
  trackId: string;
  albumId: string;
  artistId?: string;
  title: string;
}
interface Cover {
  albumId: string;
  paths: string[];
  status: string;
}

const LIBRARY = `covers-e2e-${process.pid}`;
// a release the archive holds back past the client's answer deadline in the first run
const SLOW_RELEASE = '0f3b1c3e-0000-4000-8000-0000000000f1';
let mb: MusicBrainzServer;
let lyrics: LyricsServer;
let profile: Profile;
let s: Session;
let music: string;

const albums = () => readTable<Album>(s, 'albums');
const covers = async () => new Map((await readTable<Cover>(s, 'covers')).map((c) => [c.albumId, c]));
const coverRequestsFor = (releaseId: string) => mb.coverRequests().filter((r) => r.path.includes(releaseId));

/** The state of the cover box of an album (by its title) once it has settled, and its picture's size. */
async function settledCover(title: string, ms = 60_000): Promise<{ state: string; width: number }> {
  return waitFor(
    `the cover of ${title} to settle`,
    () =>
      s
        .execute<{ state: string; width: number } | null>(
          `const box = [...document.querySelectorAll('[data-testid="album-cover"]')].find((b) => b.title === arguments[0]);
         const img = box?.querySelector('img');
         const state = box?.dataset.state;
         if (!img || !img.complete || img.naturalWidth === 0 || (state !== 'stored' && state !== 'missing')) return null;
         return { state, width: img.naturalWidth };`,
          title
        )
        .then((v) => v ?? undefined),
    ms
  );
}

const press = (selector: string) => clickEnabled(s, selector);
const reload = (address: string, selector: string, storage: Record<string, string> = {}) =>
  reloadAt(s, address, selector, { storage });

async function startWindow(): Promise<void> {
  s = await Session.start(profile);
  await s.execute(
    `localStorage.setItem('musicbrainz_service', arguments[0]);
     localStorage.setItem('lyrics_service', arguments[1]);
     localStorage.setItem('library:' + arguments[2], arguments[3]);`,
    JSON.stringify({ mbBaseUrl: mb.mbBaseUrl, coverArtBaseUrl: mb.coverArtBaseUrl, contact: 'e2e@korvel.test' }),
    JSON.stringify({ baseUrl: lyrics.base }),
    LIBRARY,
    JSON.stringify({ libraryId: LIBRARY, type: 'filesystem', rootPath: music, enabled: true, friendlyName: 'Covers' })
  );
}

const LATEST = '/app/browse/latest-albums';

beforeAll(async () => {
  mb = await startMusicBrainzServer([
    ...catalogue,
    {
      id: '0f3b1c3e-0000-4000-8000-0000000000f0',
      title: 'Vest',
      artists: [{ id: NORTH.artistId, name: 'Ørjan' }],
      releases: [{ id: SLOW_RELEASE, title: 'Vest', media: [] }],
      coverArt: [SLOW_RELEASE]
    }
  ]);
  lyrics = await startLyricsServer([
    { artist: 'Ørjan', title: 'Lanterna', plainLyrics: 'Lys i mørket\nlys i natten', syncedLyrics: '[00:01.00] Lys' }
  ]);
  music = mkdtempSync(join(tmpdir(), 'korvel-covers-e2e-'));
  const tags = (album: string, title: string, releaseId?: string) => ({
    title,
    artist: 'Ørjan',
    album_artist: 'Ørjan',
    album,
    track: '1',
    date: '2001',
    ...(releaseId ? { MUSICBRAINZ_ALBUMID: releaseId } : {})
  });
  makeTrack(join(music, 'Nordlys', '01.flac'), {
    file: '',
    seconds: 0.1,
    tags: { ...tags('Nordlys', 'Vinter', NORTH.officialId), LYRICS: 'Snø fra tagger' }
  });
  makeTrack(join(music, 'Sor', '01.flac'), { file: '', seconds: 0.1, tags: tags('Sør', 'Lanterna', SOUTH.releaseId) });
  makeTrack(join(music, 'Vest', '01.flac'), { file: '', seconds: 0.1, tags: tags('Vest', 'Hav', SLOW_RELEASE) });
  makeTrack(join(music, 'Plain', '01.flac'), { file: '', seconds: 0.1, tags: tags('Uten', 'Stille') });

  // the archive is busy for Sør and silent for Vest during the first run
  mb.setCover(SOUTH.releaseId, { bytes: BLUE_PNG, contentType: 'image/png' });
  mb.fail(`/caa/release/${SOUTH.releaseId}`, { status: 503 });
  mb.fail(`/caa/release/${SLOW_RELEASE}`, { delayMs: 40_000 });

  profile = new Profile();
  await startWindow();
  await reload(`/app/library/${LIBRARY}`, '[data-testid="library-import"], [data-testid="library-refresh"]');
  // the page load's own ingestion of the enabled library first: the import then runs alone
  await afterStartUpIngestion(s, LIBRARY);
  await scanFromLibraryPage(s, LIBRARY);
  await waitFor('the four albums', async () => ((await albums()).length === 4 ? true : undefined), 60_000);
});

afterAll(async () => {
  await endWindow(s, profile, music);
  await mb?.close();
  await lyrics?.close();
});

describe('covers and lyrics in the window', () => {
  test('covers reach cards and pages; busy or silent answers leave the placeholder for a later run', async () => {
    await s.goto(LATEST);
    expect(await settledCover('Nordlys')).toEqual({ state: 'stored', width: 8 });
    expect(await settledCover('Uten')).toEqual({ state: 'missing', width: 250 });
    expect(await settledCover('Sør')).toMatchObject({ state: 'missing' });
    // the silent archive runs into the client's answer deadline
    expect(await settledCover('Vest', 90_000)).toMatchObject({ state: 'missing' });

    const byTitle = new Map((await albums()).map((a) => [a.title, a.albumId]));
    const first = await covers();
    expect(first.get(byTitle.get('Nordlys')!)).toMatchObject({
      status: 'available',
      paths: [`${byTitle.get('Nordlys')}-cover.jpg`]
    });
    expect(first.get(byTitle.get('Uten')!)).toMatchObject({ status: 'missing', paths: [] });
    // a 503 and a time-out are no verdict: no record is kept
    expect(first.has(byTitle.get('Sør')!)).toBe(false);
    expect(first.has(byTitle.get('Vest')!)).toBe(false);
    // the thumbnail's redirect was followed to the image
    // (a card drawn twice while its download runs may ask twice; what is asked is the point)
    expect([...new Set(coverRequestsFor(NORTH.officialId).map((r) => r.path))]).toEqual([
      `/caa/release/${NORTH.officialId}`,
      `/caa/images/${NORTH.officialId}-250.jpg`,
      `/img/${NORTH.officialId}`
    ]);

    await s.goto(`/app/album/${byTitle.get('Nordlys')}`);
    expect(await settledCover('Nordlys')).toEqual({ state: 'stored', width: 8 });

    // a later run: the stored cover needs no request, the others are fetched now
    mb.clearFaults();
    const before = mb.coverRequests().length;
    await s.close();
    await startWindow();
    await s.goto(LATEST);
    expect(await settledCover('Sør')).toEqual({ state: 'stored', width: 8 });
    expect(await settledCover('Vest')).toEqual({ state: 'stored', width: 8 });
    expect(await settledCover('Nordlys')).toEqual({ state: 'stored', width: 8 });
    expect(await settledCover('Uten')).toMatchObject({ state: 'missing' });
    const later = mb.coverRequests().slice(before);
    expect(later.filter((r) => r.path.includes(NORTH.officialId))).toEqual([]);
    expect([...new Set(later.filter((r) => r.path.startsWith('/caa/release/')).map((r) => r.path))].sort()).toEqual(
      [`/caa/release/${SOUTH.releaseId}`, `/caa/release/${SLOW_RELEASE}`].sort()
    );
    expect((await covers()).get(byTitle.get('Sør')!)).toMatchObject({ paths: [`${byTitle.get('Sør')}-cover.png`] });
  });

  test('both "Download cover" buttons replace the cover', async () => {
    const nordlys = (await albums()).find((a) => a.title === 'Nordlys')!;
    await s.goto(`/app/album/${nordlys.albumId}`);
    await settledCover('Nordlys');
    const shownUrl = () =>
      s.execute<string>(`return document.querySelector('[data-testid="album-cover"] img')?.src ?? ''`);
    const old = await shownUrl();

    mb.setCover(NORTH.officialId, { bytes: BLUE_PNG, contentType: 'image/png' });
    await press('[data-testid="album-cover-download"]');
    await waitFor('the new cover', async () =>
      (await covers()).get(nordlys.albumId)?.paths[0] === `${nordlys.albumId}-cover.png` && (await shownUrl()) !== old
        ? true
        : undefined
    );
    expect(await settledCover('Nordlys')).toEqual({ state: 'stored', width: 8 });

    mb.resetCovers();
    await press('[data-testid="advanced-toggle"]');
    await press('[data-testid="album-advanced-cover-download"]');
    await waitFor('the cover from the advanced panel', async () =>
      (await covers()).get(nordlys.albumId)?.paths[0] === `${nordlys.albumId}-cover.jpg` ? true : undefined
    );
  });

  test('lyrics: stored ones show at once; "Fetch from LRCLIB" stores them, and a second visit needs no request', async () => {
    const tracks = await readTable<Track>(s, 'tracks');
    const byTitle = new Map(tracks.map((t) => [t.title, t]));
    const queue = ['Vinter', 'Lanterna'].map((title, index) => ({ ...byTitle.get(title)!, artist: 'Ørjan', index }));
    await reload('/app/player', '[data-testid="lyrics-panel"]', {
      queue: JSON.stringify(queue),
      player: JSON.stringify({ currentTrack: 0 }),
      showLyrics: 'true'
    });
    // the player page's cover box shows the track's album
    expect(await settledCover('Nordlys')).toMatchObject({ state: 'stored' });
    expect(await s.waitText('[data-testid="lyrics-text"]')).toBe('Snø fra tagger');
    expect(lyrics.requests).toEqual([]);

    await reload('/app/player', '[data-testid="lyrics-fetch"]', { player: JSON.stringify({ currentTrack: 1 }) });
    await press('[data-testid="lyrics-fetch"]');
    expect(await s.waitText('[data-testid="lyrics-text"]')).toBe('Lys i mørket\nlys i natten');
    expect(lyrics.requests).toEqual([{ artist_name: 'Ørjan', track_name: 'Lanterna' }]);
    const stored = await readTable<{ trackId: string; content: string; language: string }>(s, 'lyrics');
    expect(stored.find((l) => l.trackId === byTitle.get('Lanterna')!.trackId)).toMatchObject({
      content: 'Lys i mørket\nlys i natten',
      language: 'en'
    });

    // closing the panel is remembered; opening it again shows the stored text without a request
    await press('[data-testid="lyrics-close"]');
    await waitFor(
      'the panel to close',
      async () =>
        (await s.execute<boolean>(`return !document.querySelector('[data-testid="lyrics-panel"]')`)) || undefined
    );
    expect(await s.execute<string>(`return localStorage.getItem('showLyrics')`)).toBe('false');
    await press('[data-testid="lyrics-toggle"]');
    expect(await s.waitText('[data-testid="lyrics-text"]')).toBe('Lys i mørket\nlys i natten');
    expect(lyrics.requests.length).toBe(1);
  });

  test('no object URL of a cover outlives its page', async () => {
    const all = await albums();
    // counts the object URLs that are made and not yet released, from here on
    await s.execute(`
      const made = new Set();
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.createObjectURL = (blob) => { const url = create(blob); made.add(url); return url; };
      URL.revokeObjectURL = (url) => { made.delete(url); revoke(url); };
      window.__liveObjectUrls = () => made.size;`);
    const pages = [
      LATEST,
      ...all.map((a) => `/app/album/${a.albumId}`),
      `/app/artist/${all[0].artistId}`,
      '/app/player'
    ];
    for (let i = 0; i < 20; i++) {
      const page = pages[i % pages.length];
      await s.goto(page);
      if (page.startsWith('/app/album/')) await settledCover(all.find((a) => page.endsWith(a.albumId))!.title);
    }
    await s.goto('/app/settings');
    await waitFor(
      'every object URL to be released',
      async () => ((await s.execute<number>('return window.__liveObjectUrls()')) === 0 ? true : undefined),
      30_000
    );
  });
});
