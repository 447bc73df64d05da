// The main road on an SMB library of a Samba server of the test's own: added through its add
// page, played from the album page through the SMB proxy, heard through SDL's disk driver. Runs
// through ingest/run-smb-e2e.sh, which gives the proxy a local-network address in a namespace of
// its own.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { startSambaShare, startSmbSession, type Samba, SMB_PASSWORD, SMB_USER } from './ingest/samba';
import { Capture, type ToneAlbum } from './mainRoadAudio';
import { clickShown } from './libraryPages';
import { hasLanAddress } from './network';
import { diskAudioEnv, driveMainRoad, finishAddingLibrary, makeMainRoadAlbum } from './mainRoad';

let scratch: string;
let samba: Samba;
let profile: Profile;
let s: Session;
let album: ToneAlbum;
let capture: Capture;

beforeAll(async () => {
  if (!hasLanAddress) return;
  ({ scratch, samba } = await startSambaShare('korvel-main-road-smb-', (music) => {
    album = makeMainRoadAlbum(join(music, 'Tone Quartet', 'Sine Works'));
  }));
  capture = new Capture(join(scratch, 'capture.raw'));
  profile = new Profile();
  s = await startSmbSession(profile, { secretService: true, env: diskAudioEnv(capture) });
});

afterAll(async () => {
  samba?.stop();
  await endWindow(s, profile, scratch);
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
  });
});
