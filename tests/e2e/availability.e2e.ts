// The availability dot of a media-server library in the real window, driven by the interface's
// own 5-second loop against a MiniDLNA of the test's own (in a network namespace): green while
// the server answers on port 8200, red once it has stopped, green again when it is back.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { buildAvailabilityBundle } from './availability/bundle';
import { reloadInterface, waitForDot } from './availability/page';
import { restartableMiniDlna, type RestartableMediaServer } from './availability/mediaServer';

const isRoot = process.getuid?.() === 0;
const NAME = 'Dotted Server';
// one loop period, the check itself and the page's update, with room for a slow machine
const CHANGE_MS = 12_000;

let profile: Profile;
let s: Session;
let scratch: string;
let server: RestartableMediaServer | undefined;

beforeAll(async () => {
  if (!isRoot) return;
  scratch = mkdtempSync(join(tmpdir(), 'korvel-availability-'));
  mkdirSync(join(scratch, 'media'));
  server = await restartableMiniDlna(join(scratch, 'media'));
  profile = new Profile();
  s = await Session.start(profile);
  await s.addBundle(await buildAvailabilityBundle());
  await s.callPage('korvelAvailability', 'addLibrary', {
    libraryId: server.udn,
    type: 'dlna',
    enabled: true,
    friendlyName: NAME,
    ip: server.ip,
    href: `http://${server.ip}:8200/rootDesc.xml`
  });
  await reloadInterface(s);
  await s.goto('/app/libraries');
});

afterAll(async () => {
  await endWindow(s, profile);
  await server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe.runIf(isRoot)('media-server library availability in the window', () => {
  test('the dot follows the server going away and coming back', async () => {
    await waitForDot(s, NAME, 'online', CHANGE_MS);
    await server!.stop();
    const red = await waitForDot(s, NAME, 'offline', CHANGE_MS);
    await server!.start();
    const green = await waitForDot(s, NAME, 'online', CHANGE_MS);
    console.info(`dot red ${red} ms after MiniDLNA stopped, green ${green} ms after it came back`);
    expect(await s.execute('return document.querySelector("[data-testid=library-row] .tooltip")?.dataset.tip')).toBe(
      'Accessible'
    );
  });
});
