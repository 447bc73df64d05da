// Discovery and OpenHome playback in the real window, against real peers on one home network: a
// MiniDLNA, a gmediarender and the OpenHome test device share a namespace the test makes, and the
// window's default route leads there. A renderer scan from the output panel lists the OpenHome
// device alone; the welcome page's scan adds MiniDLNA as a library (not gmediarender); an album of
// that library plays on the OpenHome device, which moves on to the next track by itself; and a
// scan while it plays keeps it selected. The search sends a multicast datagram, so these tests run
// only inside the namespace that pages/run-welcome-netns.sh creates.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { makeFolders } from '../../fixtures/audioLibrary';
import { startOpenHomeDevice, type OpenHomeDevice, type OpenHomeState } from '../../fixtures/openhome/openHomeDevice';
import { startGMediaRender, type GMediaRender } from '../../fixtures/upnp/gmediarender';
import { startMiniDlna, type MiniDlna } from '../../fixtures/upnp/miniDlna';
import { endWindow, Profile, Session, waitFor } from '../harness';
import { scanFromLibraryPage } from '../libraryPages';
import { inWelcomeNamespace, setDefaultRoute } from '../pages/welcomeNetwork';
import { barTitle, ingestedAlbum, openAlbum, rendererAlbum, shownRenderer, TITLES } from '../renderer/rendererRoad';

const TRACK_SECONDS = 6;
const testId = (id: string) => `[data-testid="${id}"]`;

let scratch: string;
let server: MiniDlna | undefined;
let renderer: GMediaRender | undefined;
let device: OpenHomeDevice | undefined;
let profile: Profile | undefined;
let s: Session;

beforeAll(async () => {
  if (!inWelcomeNamespace()) return;
  scratch = mkdtempSync(join(tmpdir(), 'korvel-discovery-'));
  const media = join(scratch, 'media');
  makeFolders(media, [rendererAlbum(TRACK_SECONDS)]);
  server = await startMiniDlna(media, TITLES.length);
  renderer = startGMediaRender(server.namespace, join(scratch, 'gmediarender.raw'));
  await renderer.start();
  device = await startOpenHomeDevice(server.namespace, scratch, { trackSeconds: TRACK_SECONDS });
  setDefaultRoute(server.ip);
  profile = new Profile();
  s = await Session.start(profile, {
    env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(scratch, 'local.raw') }
  });
  await waitFor('online', async () => ((await s.execute<boolean>('return navigator.onLine')) ? true : undefined));
});

afterAll(async () => {
  if (!inWelcomeNamespace()) return;
  await endWindow(s, profile);
  await device?.stop();
  await renderer?.kill();
  setDefaultRoute(undefined);
  await server?.close();
  await endWindow(undefined, undefined, scratch);
});

/** The names on the output panel's renderer buttons, in order. */
const outputs = () =>
  s.execute<string[]>(
    `return [...document.querySelectorAll('${testId('audio-output')} [data-testid^="output-"]')].map((b) => b.textContent.trim())`
  );

/** Presses the panel's discovery button and waits until its pass has ended. */
async function scanRenderers(): Promise<void> {
  await waitFor('the discovery button', async () =>
    s.execute<boolean>(`return document.querySelector('${testId('discover-renderers')}')?.disabled === false`)
  );
  await s.click(testId('discover-renderers'));
  await waitFor('the scan to start', async () =>
    s.execute<boolean>(`return document.querySelector('${testId('discover-renderers')}')?.dataset.running === 'true'`)
  );
  await waitFor(
    'the scan to end',
    async () =>
      s.execute<boolean>(
        `return document.querySelector('${testId('discover-renderers')}')?.dataset.running === 'false'`
      ),
    60_000
  );
}

/** The names of the panel's buttons that show as the renderer in use. */
const pressed = () =>
  s.execute<string[]>(
    `return [...document.querySelectorAll('${testId('audio-output')} [aria-pressed="true"]')].map((b) => b.textContent.trim())`
  );

const libraryIds = () =>
  s.execute<string[]>(
    "return Object.keys(localStorage).filter((k) => k.startsWith('library:')).map((k) => k.slice('library:'.length))"
  );

const deviceState = <T>(what: string, check: (state: OpenHomeState) => T | undefined, ms = 30_000) =>
  waitFor(`the OpenHome device: ${what}`, () => check(device!.state()), ms);

describe.runIf(inWelcomeNamespace())('discovery and OpenHome playback', () => {
  test('a renderer scan from the output panel lists the OpenHome device, and adds no library', async () => {
    await s.goto('/app/settings');
    await waitFor('the output panel', async () => ((await outputs()).length > 0 ? true : undefined));
    expect(await outputs()).toEqual(['Local player']);
    await scanRenderers();
    await waitFor('the OpenHome device on the panel', async () =>
      (await outputs()).includes(device!.friendlyName) ? true : undefined
    );
    expect(await outputs()).toEqual(['Local player', device!.friendlyName]);
    expect(await libraryIds()).toEqual([]);
  });

  test('the welcome scan adds MiniDLNA as a library and the OpenHome device as a renderer, not gmediarender', async () => {
    await s.goto('/app/welcome/ssdp');
    await waitFor(
      'the found state',
      async () =>
        (await s.execute<string>(`return document.querySelector('${testId('welcome-ssdp')}')?.dataset.state`)) ===
          'found' || undefined,
      60_000
    );
    expect(await s.text(testId('ssdp-found-title'))).toBe('Network libraries found: 1');
    expect(await libraryIds()).toEqual([server!.udn]);
    const library = await s.execute<Record<string, unknown>>(
      'return JSON.parse(localStorage.getItem(arguments[0]))',
      `library:${server!.udn}`
    );
    expect(library).toMatchObject({ type: 'dlna', enabled: false, href: server!.descriptionUrl, ip: server!.ip });
    const stored = await waitFor('the stored renderers', async () => {
      const registry = await s.execute<{ renderers: { href: string; deviceType?: string }[] } | null>(
        "return JSON.parse(localStorage.getItem('upnp-services'))"
      );
      return registry?.renderers.some((r) => r.href === device!.descriptionUrl) ? registry : undefined;
    });
    expect(stored.renderers.map((r) => [r.href, r.deviceType])).toEqual([
      ['local', undefined],
      [device!.descriptionUrl, 'urn:av-openhome-org:device:Source:1']
    ]);
  });

  test('an album plays on the OpenHome device, which moves on by itself; a scan while it plays keeps it selected', async () => {
    // the discovered library starts disabled: switch it on and import it
    await s.goto(`/app/library/${encodeURIComponent(server!.udn)}`);
    await s.click(testId('library-enabled-toggle'));
    await scanFromLibraryPage(s, server!.udn);
    const albumId = await waitFor('the album', async () => (await ingestedAlbum(s)) || undefined, 120_000);

    await s.goto('/app/settings');
    await waitFor('the output panel', async () =>
      (await outputs()).includes(device!.friendlyName) ? true : undefined
    );
    await s.execute(
      `[...document.querySelectorAll('${testId('audio-output')} [data-testid^="output-"]')].find((b) => b.textContent.trim() === arguments[0]).click(); return true`,
      device!.friendlyName
    );
    await waitFor('the OpenHome device selected', async () =>
      (await pressed()).includes(device!.friendlyName) ? true : undefined
    );

    await openAlbum(s, albumId);
    expect(await shownRenderer(s)).toBe(device!.friendlyName);
    await s.click(testId('album-play'));
    const started = await deviceState('its playlist playing', (d) =>
      d.ids.length === TITLES.length && d.state === 'Playing' && d.played.length > 0 ? d : undefined
    );
    expect(started.current).toBe(started.ids[0]);
    expect(started.uris.every((uri) => uri.startsWith(`${server!.base}/MediaItems/`))).toBe(true);
    // the track's address answers the renderer
    const fetched = await deviceState('the first track fetched', (d) => d.played[0].status ?? undefined);
    expect([200, 206]).toContain(fetched);
    await waitFor('the player bar', async () => ((await barTitle(s)) === TITLES[0] ? true : undefined), 20_000);

    // the device moves on at the end of the track, and the queue follows it
    await deviceState(
      'the second track',
      (d) => (d.current === started.ids[1] && d.state === 'Playing' ? true : undefined),
      TRACK_SECONDS * 1000 + 60_000
    );
    await waitFor(
      'the bar on the second track',
      async () => ((await barTitle(s)) === TITLES[1] ? true : undefined),
      20_000
    );

    // a renderer scan while it plays keeps it in the list, selected, and playing
    await s.goto('/app/settings');
    await scanRenderers();
    expect(await outputs()).toEqual(['Local player', device!.friendlyName]);
    expect(await pressed()).toEqual([device!.friendlyName]);
    expect(device!.state().state).toBe('Playing');
    await openAlbum(s, albumId);
    expect(await shownRenderer(s)).toBe(device!.friendlyName);
  });
});
