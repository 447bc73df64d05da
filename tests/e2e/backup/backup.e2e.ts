// Backup, restore and reset from the library management page in the real window: the document
// a backup of an ingested library writes, a restore that brings deleted albums back with their
// likes, playlist and history (and search finds them), a file that is not a backup refused with
// nothing changed, a crash in the middle of a large restore, and a reset.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from '../harness';
import { clickShown, openSearch, reloadAt, shownText } from '../libraryPages';
import { buildPageBundle } from '../pageBundle';
import { makeTrack } from '../../fixtures/audioLibrary';
import { largeBackup } from './document';

type Counts = Record<string, number>;

let profile: Profile;
let s: Session;
let music: string;
let answers: string;
let bundle: string;
let libraryId: string;

const exportsFolder = () => join(profile.localData, 'exports');
const backupFile = () => join(exportsFolder(), 'database.json');
const tagsOf = (title: string, album: string, n: number) => ({
  title,
  artist: 'Marigold Vance',
  album_artist: 'Marigold Vance',
  album,
  track: String(n),
  date: '2011'
});

/** The dialog answers the next pickers and questions take, in order. */
function answer(...values: unknown[]): void {
  writeFileSync(answers, JSON.stringify(values));
}

async function startWindow(): Promise<void> {
  s = await Session.start(profile, { env: { KORVEL_DIALOG_ANSWERS: answers } });
}

/** Calls a function of the page entry, loading it first when a reload has dropped it. */
async function page<T>(name: string): Promise<T> {
  await s.addBundle(bundle, 'korvelBackupTest');
  return s.callPage<T>('korvelBackupTest', name);
}

/**
 * Opens the management page once it stands still: the previous-backup panel, read after the page
 * is drawn, pushes every button below it down as it comes, and a click aimed before that lands
 * where the button no longer is (seen on a loaded machine as a reset that never asked).
 */
async function openManagePage(): Promise<void> {
  await s.goto('/app/libraries/manage');
  await waitFor('the backup folder', async () =>
    (await s.text('[data-testid="backup-folder"]'))?.trim() ? true : undefined
  );
  if (existsSync(backupFile())) await shownText(s, '[data-testid="previous-backup-date"]');
}

/** Waits until the backup card is neither backing up nor restoring. */
async function cardSettled(ms = 60_000): Promise<void> {
  await waitFor(
    'the backup card to settle',
    async () => ((await s.text('[data-testid="backup-status"]')) === null ? true : undefined),
    ms
  );
}

/**
 * The track titles that the search page shows for a query, once it shows some or says that
 * nothing matched (not while it still hides hits whose library it has not looked up).
 */
async function searchTitles(query: string): Promise<string[]> {
  await openSearch(s, query);
  return waitFor(`search results for ${query}`, () =>
    s.execute<string[] | false>(
      `const titles = [...document.querySelectorAll('[data-testid="track-title"]')].map((e) => e.textContent.trim());
       const none = document.querySelector('[data-testid="search-empty"]') && !document.querySelector('[data-testid="btn-show-remote-empty"]');
       return titles.length || none ? titles.sort() : false;`
    )
  );
}

/** Switches the library off and on again on its page; each switch rebuilds the search index. */
async function toggleLibraryTwice(): Promise<void> {
  await s.goto(`/app/library/${encodeURIComponent(libraryId)}`);
  await clickShown(s, '[data-testid="library-enabled-toggle"]');
  await shownText(s, '[data-testid="library-disabled-label"]');
  await clickShown(s, '[data-testid="library-enabled-toggle"]');
  await waitFor('the library enabled', async () =>
    (await s.text('[data-testid="library-disabled-label"]')) === null ? true : undefined
  );
}

const toastTexts = (containing: string) =>
  s.execute<string[]>(
    `return [...document.querySelectorAll('[role="alert"]')].map((e) => e.textContent.trim()).filter((t) => t.includes(arguments[0]))`,
    containing
  );

/** Clicks, then waits for one more toast holding `containing` than before; answers its text. */
async function clickForToast(selector: string, containing: string): Promise<string> {
  const before = (await toastTexts(containing)).length;
  await clickShown(s, selector);
  const after = await waitFor(
    `a toast "${containing}"`,
    async () => {
      const all = await toastTexts(containing);
      return all.length > before ? all : undefined;
    },
    60_000
  );
  return after.at(-1)!;
}

const RESTORED = 'Database restored successfully!';

/** The tables a backup carries. */
const CARRIED_TABLES = [
  'artists',
  'albums',
  'tracks',
  'playlists',
  'playlistTracks',
  'lyrics',
  'likes',
  'playbackHistory',
  'downloads',
  'folders'
];

beforeAll(async () => {
  music = mkdtempSync(join(tmpdir(), 'korvel-backup-e2e-'));
  makeTrack(join(music, 'Glasshouse Echoes', '01.flac'), {
    file: '',
    tags: tagsOf('Lanternlight', 'Glasshouse Echoes', 1)
  });
  makeTrack(join(music, 'Glasshouse Echoes', '02.mp3'), {
    file: '',
    tags: tagsOf('Harbour Procession', 'Glasshouse Echoes', 2)
  });
  makeTrack(join(music, 'Quiet Rooms', '01.ogg'), { file: '', tags: tagsOf('Cinderwick', 'Quiet Rooms', 1) });
  bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelBackupBundle');
  profile = new Profile();
  answers = join(profile.home, 'dialog-answers.json');
  answer(music);
  await startWindow();
});

afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
  rmSync(music, { recursive: true, force: true });
});

describe('backup and restore from the library management page', () => {
  test('a backup of an ingested library writes the document with the counts of every table', async () => {
    await s.goto('/app/library/new');
    await clickShown(s, '[data-testid="create-folder"]');
    await clickShown(s, '[data-testid="choose-folder"]');
    await waitFor('the chosen folder', async () =>
      (await s.text('[data-testid="chosen-folder"]')) === music ? true : undefined
    );
    await clickShown(s, '[data-testid="add-library-submit"]');
    await shownText(s, '[data-testid="folders-found"]', 30_000);
    await clickShown(s, '[data-testid="add-library-continue"]');
    libraryId = await waitFor('the library page', () =>
      s.execute<string | false>(
        `return location.pathname.startsWith('/app/library/filesystem-') && !location.search ? decodeURIComponent(location.pathname.split('/').pop()) : false`
      )
    );
    await waitFor(
      'the ingestion',
      async () => ((await s.text('[data-testid="ingest-complete"]')) === '2' ? true : undefined),
      60_000
    );
    await page('listen');

    await openManagePage();
    expect(await s.text('[data-testid="backup-folder"]')).toContain(exportsFolder());
    expect(await s.text('[data-testid="reset-destination"]')).toBe(backupFile());
    // no backup yet: no previous-backup panel
    expect(await s.text('[data-testid="previous-backup"]')).toBeNull();
    await clickShown(s, '[data-testid="backup-run"]');
    await shownText(s, '[data-testid="previous-backup-date"]');
    await cardSettled();

    const stored = await page<Counts>('counts');
    const doc = JSON.parse(readFileSync(backupFile(), 'utf8'));
    expect(doc).toMatchObject({
      total_albums: 2,
      total_tracks: 3,
      total_artists: stored.artists,
      total_likes: 2,
      total_offline_albums: 0,
      total_folders: stored.folders
    });
    for (const table of CARRIED_TABLES) expect([table, doc[table].length]).toEqual([table, stored[table]]);
    expect(doc.covers).toBeUndefined();
    expect(await s.text('[data-testid="previous-backup-date"]')).toBe(doc.export_date);
    expect(await s.text('[data-testid="previous-backup-albums"]')).toBe('2 albums');
    expect(await s.text('[data-testid="previous-backup-likes"]')).toBe('2 likes');
    // only the finished file is left in the folder
    expect(readdirSync(exportsFolder()).filter((name) => name.includes('database'))).toEqual(['database.json']);
  });

  test('deleted albums come back from the backup with their likes, playlist and history, and search finds them', async () => {
    const before = await page<Record<string, unknown[]>>('snapshot');
    await page('loseLibrary');
    await toggleLibraryTwice();
    expect(await searchTitles('Lanternlight')).toEqual([]);
    expect((await page<Counts>('counts')).albums).toBe(0);

    await openManagePage();
    answer('Yes');
    // the success toast comes once the tables are written and the search index rebuilt
    await clickForToast('[data-testid="backup-restore"]', RESTORED);
    await cardSettled();
    const after = await page<Record<string, unknown[]>>('snapshot');
    for (const table of CARRIED_TABLES) expect([table, after[table]]).toEqual([table, before[table]]);
    expect(await searchTitles('Lanternlight')).toEqual(['Lanternlight']);
    expect(await searchTitles('Marigold')).toEqual(['Cinderwick', 'Harbour Procession', 'Lanternlight']);
  });

  test('a JSON file that is not a backup is refused with a clear message and nothing changes', async () => {
    const before = await page<Record<string, unknown[]>>('snapshot');
    const elsewhere = join(profile.home, 'elsewhere');
    mkdirSync(elsewhere, { recursive: true });
    const cases: [string, string, string][] = [
      ['settings.json', '{"theme":"dark","volume":3}', 'it has no version number'],
      ['broken.json', '{"version": 67, "albums": [', 'JSON'],
      ['future.json', JSON.stringify({ version: 1000, albums: [] }), 'newer than this program'],
      ['list.json', JSON.stringify({ version: 60, albums: { a: 1 } }), '"albums" is not a list of records']
    ];
    await openManagePage();
    for (const [name, text, message] of cases) {
      writeFileSync(join(elsewhere, name), text);
      answer(join(elsewhere, name), 'Yes');
      // the refusal is the toast's whole text: no log heading before it
      const refusal = await clickForToast('[data-testid="backup-restore-file"]', message);
      expect(refusal).toMatch(/^The file /);
      expect(refusal).not.toContain('RESTORE FROM FILE');
      await cardSettled();
    }
    expect(await page('snapshot')).toEqual(before);
  });

  test('killing the program during a restore of a large document leaves the old or the new database, never a mix', async () => {
    // with the folder library switched off, the next start ingests nothing on its own
    await s.goto(`/app/library/${encodeURIComponent(libraryId)}`);
    await clickShown(s, '[data-testid="library-enabled-toggle"]');
    await shownText(s, '[data-testid="library-disabled-label"]');
    const old = { counts: await page<Counts>('counts'), prefixes: await page<string[]>('prefixes') };
    const large = largeBackup('big', 2_000, 10, 60);
    const file = join(profile.home, 'large.json');
    writeFileSync(file, JSON.stringify(large));
    const expectedNew: Counts = {
      ...Object.fromEntries(Object.keys(old.counts).map((name) => [name, 0])),
      artists: large.artists.length,
      albums: large.albums.length,
      tracks: large.tracks.length,
      likes: large.likes.length,
      playbackHistory: large.playbackHistory.length
    };
    const log = join(profile.localData, 'logs/Korvel.log');
    const logged = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
    const writesBefore = logged().split('RESTORE | Writing').length;

    await openManagePage();
    answer(file, 'Yes');
    await clickShown(s, '[data-testid="backup-restore-file"]');
    // the moment the restore starts writing, the whole program goes down
    await waitFor(
      'the restore to write',
      () => (logged().split('RESTORE | Writing').length > writesBefore ? true : undefined),
      60_000
    );
    for (const pid of profile.windowPids()) process.kill(pid, 'SIGKILL');
    await s.close();

    profile = new Profile(profile.home);
    await startWindow();
    const now = { counts: await page<Counts>('counts'), prefixes: await page<string[]>('prefixes') };
    const newState = { counts: expectedNew, prefixes: ['big'] };
    expect([old, newState]).toContainEqual(now);
    if (process.env.KORVEL_E2E_VERBOSE) console.log('after the crash the database holds', now.prefixes);
  });

  test('a reset asks first, exports the database, then empties it and web storage', async () => {
    const before = await page<Counts>('counts');
    await openManagePage();
    answer(false);
    await clickShown(s, '[data-testid="reset-database"]');
    await waitFor('the answer to be taken', () =>
      JSON.parse(readFileSync(answers, 'utf8')).length === 0 ? true : undefined
    );
    expect(await page('counts')).toEqual(before);

    const deviceBefore = await s.text('[data-testid="device-id"]');
    rmSync(backupFile(), { force: true });
    answer(true, true);
    await clickShown(s, '[data-testid="reset-database"]');
    // the reload after the message box ends the page; the bundle is gone with it
    await waitFor(
      'the reload',
      () =>
        s.execute<boolean>('return !window.korvelBackupTest && document.readyState === "complete"').then(
          (reloaded) => reloaded || undefined,
          () => undefined
        ),
      60_000
    );
    const doc = JSON.parse(readFileSync(backupFile(), 'utf8'));
    expect([doc.total_albums, doc.total_tracks]).toEqual([before.albums, before.tracks]);
    expect(Object.values(await page<Counts>('counts')).every((n) => n === 0)).toBe(true);
    expect(await s.execute('return Object.keys(localStorage).filter((k) => k.startsWith("library:"))')).toEqual([]);
    await openManagePage();
    expect(await s.text('[data-testid="device-id"]')).not.toBe(deviceBefore);
  });

  test('after the reset, a restore names the library the backup holds and this computer lacks, and adds it back on request', async () => {
    // the reset of the test before exported the database and the library records, then emptied both
    const carried = JSON.parse(readFileSync(backupFile(), 'utf8')).libraries as { libraryId: string }[];
    expect(carried.map((l) => l.libraryId)).toEqual([libraryId]);
    expect(JSON.stringify(carried)).not.toContain('pathAvailable');
    const looks: [string, string, string, string][] = [
      ['en', 'Libraries to add again', 'Add this folder again', 'Backup / Restore'],
      ['it', 'Librerie da aggiungere di nuovo', 'Aggiungi di nuovo questa cartella', 'Backup / Ripristino']
    ];
    for (const [locale, heading, button, cardTitle] of looks) {
      await reloadAt(s, '/app/libraries/manage', '[data-testid="backup-folder"]', { storage: { locale } });
      await openManagePage();
      await shownText(s, '[data-testid="previous-backup-date"]');
      answer('Yes');
      await clickShown(s, '[data-testid="backup-restore"]');
      const panel = await shownText(s, '[data-testid="restore-missing-libraries"]', 60_000);
      await cardSettled();
      expect(panel).toContain(heading);
      expect(await s.text('body')).toContain(cardTitle);
      expect(
        await s.execute<string[]>(
          'return [...document.querySelectorAll(\'[data-testid="restore-missing-library"]\')].map((e) => e.dataset.libraryId)'
        )
      ).toEqual([libraryId]);
      expect(await s.text('[data-testid="restore-missing-name"]')).toBe(basename(music));
      expect(await s.text('[data-testid="restore-missing-add"]')).toBe(button);
      for (const theme of ['light', 'dark'])
        await s
          .execute('document.documentElement.setAttribute("data-theme", arguments[0]); return true;', theme)
          .then(() => s.screenshot(`restore-missing-libraries-${theme}-${locale}`));
    }
    // nothing was added on the backup's word: the folder comes back when the user asks
    expect(await s.execute('return localStorage.getItem(arguments[0])', `library:${libraryId}`)).toBeNull();
    await clickShown(s, '[data-testid="restore-missing-add"]');
    await shownText(s, '[data-testid="restore-missing-open"]');
    expect(await s.text('[data-testid="restore-missing-state"]')).toBe('Aggiunta di nuovo.');
    const stored = await s.execute<Record<string, unknown>>(
      'return JSON.parse(localStorage.getItem(arguments[0]))',
      `library:${libraryId}`
    );
    expect(stored).toMatchObject({ libraryId, type: 'filesystem', rootPath: music, enabled: true });
    await s.goto('/app/libraries');
    await waitFor('the library on the libraries page', async () =>
      (await s.text('body'))?.includes(basename(music)) ? true : undefined
    );
  });
});
