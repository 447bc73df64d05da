// Creating a folder library through its add page in the real window: the folder picker (a
// scripted answer), the scan, the ingestion the library page starts, the search index over the
// new tracks, and the library switched off again.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from './harness';
import { clickShown, openSearch, shownText } from './libraryPages';
import { makeCorruptFile, makeTrack } from '../fixtures/audioLibrary';

let profile: Profile;
let s: Session;
let music: string;

const tagsOf = (title: string, n: number) => ({
  title,
  artist: 'Marigold Vance',
  album_artist: 'Marigold Vance',
  album: 'Glasshouse Echoes',
  track: String(n),
  date: '2011'
});

beforeAll(async () => {
  music = mkdtempSync(join(tmpdir(), 'korvel-create-e2e-'));
  makeTrack(join(music, 'Marigold Vance', 'Glasshouse Echoes', '01.flac'), {
    file: '',
    tags: tagsOf('Lanternlight', 1)
  });
  makeTrack(join(music, 'Marigold Vance', 'Glasshouse Echoes', '02.mp3'), {
    file: '',
    tags: tagsOf('Harbour Procession', 2)
  });
  makeTrack(join(music, 'Quiet Rooms', '01.ogg'), {
    file: '',
    tags: { title: 'Cinderwick', artist: 'Oskar Pell', album: 'Quiet Rooms', track: '1' }
  });
  makeCorruptFile(join(music, 'Broken', 'bad.flac'));
  profile = new Profile();
  const answers = join(profile.home, 'dialog-answers.json');
  writeFileSync(answers, JSON.stringify([music]));
  s = await Session.start(profile, { env: { KORVEL_DIALOG_ANSWERS: answers } });
});

afterAll(async () => {
  await endWindow(s, profile, music);
});

/** The track titles that the search page shows for a query, once it shows some or says none. */
async function searchTitles(query: string): Promise<string[]> {
  await openSearch(s, query);
  return waitFor(`search results for ${query}`, () =>
    s.execute<string[] | undefined>(
      `const titles = [...document.querySelectorAll('[data-testid="track-title"]')].map((e) => e.textContent.trim());
       return titles.length || document.querySelector('[data-testid="search-empty"]') ? titles : undefined;`
    )
  );
}

describe('creating a folder library from its page', () => {
  test('the picked folder is scanned, ingested on the library page and found by search; switched off it drops out', async () => {
    await s.goto('/app/library/new');
    await clickShown(s, '[data-testid="create-folder"]');
    await waitFor(
      'the folder page',
      async () => (await s.execute<string>('return location.pathname')) === '/app/library/new/files' || undefined
    );

    // without a folder the page refuses, and stores nothing
    await clickShown(s, '[data-testid="add-library-submit"]');
    expect(await s.waitText('[data-testid="form-error"]')).toBe('Choose a folder first.');

    await clickShown(s, '[data-testid="choose-folder"]');
    await waitFor(
      'the chosen folder',
      async () => (await s.text('[data-testid="chosen-folder"]')) === music || undefined
    );
    await clickShown(s, '[data-testid="add-library-submit"]');
    expect(await shownText(s, '[data-testid="folders-found"]', 30_000)).toBe('3');

    await clickShown(s, '[data-testid="add-library-continue"]');
    const libraryId = await waitFor('the library page', () =>
      s.execute<string | false>(
        `return location.pathname.startsWith('/app/library/filesystem-') && !location.search ? decodeURIComponent(location.pathname.split('/').pop()) : false`
      )
    );
    expect(await s.waitText('[data-testid="library-root-path"]')).toBe(music);
    await waitFor(
      'the ingestion',
      async () => (await s.text('[data-testid="ingest-complete"]')) === '2' || undefined,
      30_000
    );
    await waitFor('the insights', async () => (await s.text('[data-testid="insights-tracks"]')) === '3' || undefined);
    // the unreadable folder is counted as failed, with the way to the failed folders
    expect(
      await s.execute(
        'const a = document.querySelector(\'[data-testid="ingest-failed"]\'); return [a.tagName, a.textContent, a.getAttribute("href")]'
      )
    ).toEqual(['A', '1', `/app/browse/ingest-failed/${libraryId}`]);
    // the record the page created, as the registry stores it
    // stamped once the search index holds the library, which may come after the counts
    const stored = await waitFor('the stamped record', async () => {
      const record = await s.execute<Record<string, unknown>>(
        'return JSON.parse(localStorage.getItem(arguments[0]))',
        `library:${libraryId}`
      );
      return record.importedAt ? record : undefined;
    });
    expect(stored).toMatchObject({
      type: 'filesystem',
      rootPath: music,
      enabled: true,
      friendlyName: music.split('/').pop()
    });
    expect(stored.importedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d$/);

    // a prefix, and a word with one letter wrong
    expect(await searchTitles('Lantern')).toEqual(['Lanternlight']);
    expect(await searchTitles('Cindervick')).toEqual(['Cinderwick']);
    expect(await searchTitles('Marigold')).toEqual(expect.arrayContaining(['Lanternlight', 'Harbour Procession']));

    // a refresh finds a folder added since
    makeTrack(join(music, 'Late Arrivals', '01.flac'), {
      file: '',
      tags: { title: 'Quillfeather', artist: 'Oskar Pell', album: 'Late Arrivals', track: '1' }
    });
    await s.goto(`/app/library/${encodeURIComponent(libraryId)}`);
    await clickShown(s, '[data-testid="library-refresh"]');
    await waitFor(
      'the refreshed library',
      async () => (await s.text('[data-testid="ingest-complete"]')) === '3' || undefined,
      30_000
    );
    await waitFor(
      'the new track in the index',
      async () => ((await searchTitles('Quill')).includes('Quillfeather') ? true : undefined),
      20_000
    );

    await s.goto(`/app/library/${encodeURIComponent(libraryId)}`);
    await clickShown(s, '[data-testid="library-enabled-toggle"]');
    expect(await s.waitText('[data-testid="library-disabled-label"]')).toBe('Disabled');
    await waitFor(
      'the rebuilt index',
      async () => ((await searchTitles('Lantern')).length === 0 ? true : undefined),
      20_000
    );
    expect(await searchTitles('Cindervick')).toEqual([]);
  });

  test('the libraries page lists the library; the page of an unknown library names what is missing', async () => {
    await s.goto('/app/libraries');
    const row = await waitFor('the library row', () =>
      s.execute<string[] | false>(
        'const a = document.querySelector(\'[data-testid="library-row"]\'); return a ? [a.getAttribute("href"), a.textContent.replace(/\\s+/g, " ").trim()] : false'
      )
    );
    expect(row[0]).toMatch(/^\/app\/library\/filesystem-[0-9a-f]{8}$/);
    expect(row[1]).toBe(`${music.split('/').pop()} Disabled filesystem`);
    expect(await s.waitText('[data-testid="insights-albums"]')).toBe('3');

    await s.goto('/app/library/nowhere');
    expect(await s.waitText('[data-testid="app-error-message"]')).toBe(
      'CRITICAL | Library not found | id: nowhere url: korvel://localhost/app/library/nowhere'
    );
  });

  test('deleting the library from its page takes its albums with it', async () => {
    await s.goto('/app/libraries');
    const href = await waitFor('the library row', () =>
      s.execute<string | false>(
        'return document.querySelector(\'[data-testid="library-row"]\')?.getAttribute("href") ?? false'
      )
    );
    await s.goto(href);
    await clickShown(s, '[data-testid="library-delete"]');
    await clickShown(s, '[data-testid="library-confirm-delete"]');
    await waitFor(
      'the libraries page',
      async () => (await s.execute<string>('return location.pathname')) === '/app/libraries' || undefined
    );
    expect(await s.waitText('[data-testid="libraries-empty"]')).toBe('No library yet.');
    await waitFor('no albums left', async () => (await s.text('[data-testid="insights-albums"]')) === '0' || undefined);
  });
});
