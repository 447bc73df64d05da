// The home page of a computer that is offline, in the real window, with a folder library: the
// page keeps its title and refresh button, says that it is offline and why albums are missing,
// and shows the folder library's album, in both languages and both themes (screenshots under
// artifacts/screenshots). The window is offline where the test runs without a network (a
// namespace of its own with loopback alone); elsewhere the top bar's switch forces it offline.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { makeTrack } from '../../fixtures/audioLibrary';
import { Profile, Session, stopDisplay, waitFor } from '../harness';
import { clickShown, reloadAt, shownText } from '../libraryPages';

let profile: Profile;
let s: Session;
let music: string;

const ALBUM = 'Lamplit Harbour';

beforeAll(async () => {
  music = mkdtempSync(join(tmpdir(), 'korvel-home-offline-'));
  for (let n = 1; n <= 6; n++)
    makeTrack(join(music, ALBUM, `0${n}.flac`), {
      file: '',
      tags: {
        title: `Tide ${n}`,
        artist: 'Orla Quist',
        album_artist: 'Orla Quist',
        album: ALBUM,
        track: String(n),
        date: '2019'
      }
    });
  profile = new Profile();
  const answers = join(profile.home, 'dialog-answers.json');
  writeFileSync(answers, JSON.stringify([music]));
  s = await Session.start(profile, { env: { KORVEL_DIALOG_ANSWERS: answers } });
});

afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
  rmSync(music, { recursive: true, force: true });
});

/** Makes the interface offline: it is already when the computer has no network. */
async function beOffline(): Promise<void> {
  if (await s.execute<boolean>('return navigator.onLine')) await clickShown(s, '[data-testid="offline-switch"]');
  await waitFor('the offline home', async () => ((await s.text('[data-testid="home-offline"]')) ? true : undefined));
}

describe('the home page offline', () => {
  test('keeps its frame, says why, and shows the folder library album', async () => {
    await s.goto('/app/library/new');
    await clickShown(s, '[data-testid="create-folder"]');
    await clickShown(s, '[data-testid="choose-folder"]');
    await waitFor('the chosen folder', async () =>
      (await s.text('[data-testid="chosen-folder"]')) === music ? true : undefined
    );
    await clickShown(s, '[data-testid="add-library-submit"]');
    await shownText(s, '[data-testid="folders-found"]', 30_000);
    await clickShown(s, '[data-testid="add-library-continue"]');
    await waitFor(
      'the ingestion',
      async () => ((await s.text('[data-testid="ingest-complete"]')) === '1' ? true : undefined),
      60_000
    );

    const looks: [string, string, string, string][] = [
      ['en', 'light', 'This computer is offline', 'Latest Random Picks'],
      ['en', 'dark', 'This computer is offline', 'Latest Random Picks'],
      ['it', 'light', 'Questo computer non è in rete', 'Ultime Scelte Casuali'],
      ['it', 'dark', 'Questo computer non è in rete', 'Ultime Scelte Casuali']
    ];
    for (const [locale, theme, notice, title] of looks) {
      await reloadAt(s, '/app', '[data-testid="home-page"]', { storage: { locale, 'theme-mode': theme } });
      await beOffline();
      expect(await s.text('[data-testid="home-offline"]')).toContain(notice);
      expect(await s.text('[data-testid="random-album-shelf"]')).toContain(title);
      expect(await s.execute('return !!document.querySelector(\'[data-testid="random-album-refresh"]\')')).toBe(true);
      await waitFor('the folder album on the shelf', async () =>
        (await s.text('[data-testid="random-album-shelf"]'))?.includes(ALBUM) ? true : undefined
      );
      await s.screenshot(`home-offline-${theme}-${locale}`);
    }
  });
});
