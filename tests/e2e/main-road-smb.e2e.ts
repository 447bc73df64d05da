// The main road on an SMB library of a Samba server of the test's own: added through its add
// page, played from the album page through the SMB proxy, heard through SDL's disk driver. Runs
// through ingest/run-smb-e2e.sh, which gives the proxy a local-network address in a namespace of
// its own.
import { chmodSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay } from './harness';
import { Samba, SMB_PASSWORD, SMB_USER } from './ingest/samba';
import { Capture, type ToneAlbum } from './mainRoadAudio';
import { clickShown } from './libraryPages';
import { freePort, hasLanAddress } from './network';
import { diskAudioEnv, driveMainRoad, finishAddingLibrary, makeMainRoadAlbum } from './mainRoad';

let scratch: string;
let samba: Samba;
let profile: Profile;
let s: Session;
let album: ToneAlbum;
let capture: Capture;

beforeAll(async () => {
  if (!hasLanAddress) return;
  scratch = mkdtempSync(join(tmpdir(), 'korvel-main-road-smb-'));
  const music = join(scratch, 'music');
  album = makeMainRoadAlbum(join(music, 'Tone Quartet', 'Sine Works'));
  // smbd serves the files as the user's account: they must be readable by it
  for (const path of [scratch, music]) chmodSync(path, 0o755);
  samba = new Samba(join(scratch, 'samba'), { name: 'music', path: music });
  await samba.start();
  capture = new Capture(join(scratch, 'capture.raw'));
  profile = new Profile();
  s = await Session.start(profile, {
    secretService: true,
    env: { ...diskAudioEnv(capture), SMB_PROXY_PORT: String(await freePort()) }
  });
}, 120_000);

afterAll(async () => {
  await s?.close();
  samba?.stop();
  profile?.remove();
  stopDisplay();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe.skipIf(!hasLanAddress)('the main road on an SMB library', () => {
  test('a share album plays through the proxy across every track change, pauses, seeks and lands in the history', async () => {
    await s.goto('/app/library/new/smb');
    await clickShown(s, '[data-testid="smb-host-input"]', 30_000);
    await s.type('[data-testid="smb-host-input"]', '127.0.0.1');
    await s.type('[data-testid="smb-port-input"]', String(samba.port));
    await s.type('[data-testid="smb-share-input"]', 'music');
    await s.type('[data-testid="smb-username-input"]', SMB_USER);
    await s.type('[data-testid="smb-password-input"]', SMB_PASSWORD);
    await s.click('[data-testid="add-library-submit"]');
    const albumId = await finishAddingLibrary(s, album);
    await s.goto(`/app/album/${albumId}`);
    const figures = await driveMainRoad(s, capture, album, albumId, 'main-road-smb');
    expect(figures.firstSoundMs).toHaveLength(5);
  }, 300_000);
});
