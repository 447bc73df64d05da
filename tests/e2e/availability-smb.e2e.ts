// The availability dot of an SMB library in the real window, driven by the interface's own
// 5-second loop against a Samba server of the test's own: green while smbd serves the share, red
// once smbd has stopped, green again when it is back on the same port. Runs inside the network
// namespace that ingest/run-smb-e2e.sh makes (the proxy announces a local-network address).
import { spawn } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from './harness';
import { startSambaShare, startSmbSession, type Samba, SMB_PASSWORD, SMB_USER } from './ingest/samba';
import { buildAvailabilityBundle } from './availability/bundle';
import { reloadInterface, waitForDot } from './availability/page';
import { accepts, hasLanAddress } from './network';

const NAME = 'Dotted Share';
// one loop period, the check itself and the page's update, with room for a slow machine
const CHANGE_MS = 12_000;

let profile: Profile;
let s: Session;
let scratch: string;
let samba: Samba;

beforeAll(async () => {
  if (!hasLanAddress) return;
  ({ scratch, samba } = await startSambaShare('korvel-availability-smb-'));
  profile = new Profile();
  s = await startSmbSession(profile, { secretService: true });
  await s.addBundle(await buildAvailabilityBundle());
  await s.callPage('korvelAvailability', 'addLibrary', {
    libraryId: 'smb-dot',
    type: 'smb',
    enabled: true,
    friendlyName: NAME,
    host: '127.0.0.1',
    port: samba.port,
    share: 'music',
    username: SMB_USER,
    password: SMB_PASSWORD
  });
  // the interface's own modules pick the stored library up at its next start
  await reloadInterface(s);
  await s.goto('/app/libraries');
});

afterAll(async () => {
  samba?.stop(); // ends the restarted smbd too: it runs with the same configuration
  await endWindow(s, profile, scratch);
});

describe.skipIf(!hasLanAddress)('SMB library availability in the window', () => {
  test('the dot follows smbd going away and coming back', async () => {
    await waitForDot(s, NAME, 'online', CHANGE_MS);

    samba.stop();
    await waitFor('smbd to stop', async () => !(await accepts(samba.port)) || undefined);
    const red = await waitForDot(s, NAME, 'offline', CHANGE_MS);

    spawn('smbd', ['--foreground', '--no-process-group', '-s', samba.config], {
      stdio: 'ignore',
      detached: true
    }).unref();
    await waitFor('smbd to serve again', () => accepts(samba.port).then((up) => up || undefined));
    const green = await waitForDot(s, NAME, 'online', CHANGE_MS);
    console.info(`dot red ${red} ms after smbd stopped, green ${green} ms after it came back`);
    expect(await s.execute('return document.querySelector("[data-testid=library-row] .tooltip")?.dataset.tip')).toBe(
      'Accessible'
    );
  });
});
