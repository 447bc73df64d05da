// The media server set-up in the real window, inside the namespace that pages/run-welcome-netns.sh
// creates (MiniDLNA's ports 8200 and 1900 stay there): Start writes the configuration and starts
// Debian's MiniDLNA over the folders chosen, a second Start starts no second server, the
// libraries page's discovery finds the server on the home network and a library of it ingests
// the folders' album, Stop ends the server the page started and Back leaves the page, and
// closing the program leaves no server behind.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { makeFolders } from '../../fixtures/audioLibrary';
import { answers, countChildren } from '../../fixtures/upnp/miniDlna';
import { endWindow, Profile, Session, waitFor } from '../harness';
import { scanFromLibraryPage } from '../libraryPages';
import { inWelcomeNamespace, setDefaultRoute } from '../pages/welcomeNetwork';
import { ingestedAlbum, rendererAlbum, TITLES } from '../renderer/rendererRoad';

/** The address of the namespace's home network side, where the server answers. */
const HOME_BASE = 'http://192.168.79.1:8200';

let profile: Profile;
let s: Session | undefined;
const music = () => join(profile.home, 'Music Collection');
const more = () => join(profile.home, 'more');

beforeAll(async () => {
  if (!inWelcomeNamespace()) return;
  // a home network on which only this namespace's own programs answer
  setDefaultRoute('silent');
  profile = new Profile();
  makeFolders(music(), [rendererAlbum(2)]);
  mkdirSync(more(), { recursive: true });
  const dialogAnswers = join(profile.home, 'dialog-answers.json');
  // the first dialog picks one folder, the second the same one again and another, the third
  // (after a stop) the first again
  writeFileSync(dialogAnswers, JSON.stringify([[music()], [music(), more()], [music()]]));
  s = await Session.start(profile, { env: { KORVEL_DIALOG_ANSWERS: dialogAnswers } });
});

afterAll(async () => {
  if (!inWelcomeNamespace()) return;
  await endWindow(s, profile);
  setDefaultRoute(undefined);
});

const status = () => s!.text('[data-testid=dlna-status]');
// MiniDLNA forks a scanner of its own while it reads the folders: count the servers Korvel started.
const servers = () => {
  const korvel = new Set(profile.korvelPids());
  return profile.programPids('minidlnad').filter((pid) => {
    try {
      return korvel.has(Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]));
    } catch {
      return false;
    }
  });
};

describe.runIf(inWelcomeNamespace())('media server set-up', () => {
  test('Start writes the configuration and MiniDLNA answers on port 8200; a second Start starts no second server', async () => {
    await s!.goto('/dlna/setup');
    expect(await s!.waitText('[data-testid=dlna-folders]')).toContain('No folders selected yet');
    for (const wanted of [1, 2]) {
      await s!.click('[data-testid=dlna-setup] .btn-neutral');
      await waitFor('the chosen folders', async () =>
        (await s!.execute<number>('return document.querySelectorAll("[aria-label=\'Remove folder\']").length')) ===
        wanted
          ? true
          : undefined
      );
    }
    await s!.click('[data-testid=dlna-setup] .btn-primary');
    await waitFor(
      'the server start',
      async () => ((await status()) === 'Server started successfully!' ? true : undefined),
      30_000
    );

    const conf = readFileSync(join(profile.configDir, 'minidlna', 'minidlna.conf'), 'utf8');
    expect(conf.split('\n').slice(-3)).toEqual([
      'presentation_url=http://localhost:8200/',
      `media_dir=A,${music()}`,
      `media_dir=A,${more()}`
    ]);
    expect(conf).toContain(`db_dir=${join(profile.configDir, 'minidlna', 'db')}`);
    const description = await waitFor(
      'the server description',
      async () => (await answers(`${HOME_BASE}/rootDesc.xml`)) ?? undefined,
      30_000
    );
    expect(description).toContain('Korvel Music');
    expect(servers()).toHaveLength(1);

    await s!.click('[data-testid=dlna-setup] .btn-primary');
    await waitFor('the second start refused', async () =>
      (await status())?.startsWith('Error starting server:') ? true : undefined
    );
    expect(await status()).toContain('already running');
    expect(servers()).toHaveLength(1);
  });

  test("the libraries page's discovery finds the server, and a library of it ingests the folders' album", async () => {
    await waitFor(
      'MiniDLNA to index the album',
      async () => ((await countChildren(HOME_BASE, '1$4')) >= TITLES.length ? true : undefined),
      60_000
    );
    const udn = /<UDN>([^<]+)<\/UDN>/.exec((await answers(`${HOME_BASE}/rootDesc.xml`)) ?? '')![1];
    await s!.goto('/app/libraries');
    await waitFor('the discovery button', async () =>
      s!.execute<boolean>("return document.querySelector('[data-testid=discover-libraries]')?.disabled === false")
    );
    await s!.click('[data-testid=discover-libraries]');
    await waitFor(
      'the server as a library',
      async () => s!.execute<boolean>(`return localStorage.getItem(arguments[0]) !== null`, `library:${udn}`),
      60_000
    );
    expect(await s!.waitText('[data-testid=library-row]')).toContain('Korvel Music');

    await s!.goto(`/app/library/${encodeURIComponent(udn)}`);
    await s!.click('[data-testid=library-enabled-toggle]');
    await scanFromLibraryPage(s!, udn);
    await waitFor('the album', async () => (await ingestedAlbum(s!)) || undefined, 120_000);
  });

  test('Stop ends the server the page started, a new Start works, and Back leaves the page', async () => {
    await s!.goto('/dlna/setup');
    // the page was left and opened again: it still knows the server it started
    await s!.click('[data-testid=dlna-stop]');
    await waitFor('the stop', async () => ((await status()) === 'Server stopped.' ? true : undefined), 30_000);
    await waitFor('no server', () => (servers().length === 0 ? true : undefined));
    await waitFor('port 8200 closed', async () =>
      (await answers(`${HOME_BASE}/rootDesc.xml`)) === undefined ? true : undefined
    );
    expect(await s!.execute<boolean>('return document.querySelector("[data-testid=dlna-stop]") === null')).toBe(true);

    await s!.click('[data-testid=dlna-setup] .btn-neutral');
    await waitFor('a chosen folder', async () =>
      (await s!.execute<number>('return document.querySelectorAll("[aria-label=\'Remove folder\']").length')) > 0
        ? true
        : undefined
    );
    await s!.click('[data-testid=dlna-setup] .btn-primary');
    await waitFor('the new start', async () =>
      (await status()) === 'Server started successfully!' ? true : undefined
    );
    expect(servers()).toHaveLength(1);
    await s!.click('[data-testid=dlna-stop]');
    await waitFor('the second stop', async () => ((await status()) === 'Server stopped.' ? true : undefined), 30_000);
    await waitFor('no server', () => (servers().length === 0 ? true : undefined));

    await s!.click('[data-testid=dlna-back]');
    await waitFor('another page', async () =>
      (await s!.execute<string>('return location.pathname')) !== '/dlna/setup' ? true : undefined
    );
  });

  test('closing the program leaves no server behind', async () => {
    await s!.close();
    s = undefined;
    await waitFor('the server to end', () => (profile.programPids('minidlnad').length === 0 ? true : undefined));
    expect(await answers(`${HOME_BASE}/rootDesc.xml`)).toBeUndefined();
  });
});
