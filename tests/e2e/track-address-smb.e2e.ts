// An SMB library's track address, resolved by the interface's code in the real window from the
// flags that the real availability check wrote, is played by the native player through the SMB
// proxy from a Samba server of the test's own. Runs inside the network namespace that
// ingest/run-smb-e2e.sh makes (the proxy announces a local-network address).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { startSambaShare, startSmbSession, type Samba, SMB_PASSWORD, SMB_USER } from './ingest/samba';
import { buildAvailabilityBundle } from './availability/bundle';
import { playAndReadPosition } from './availability/page';
import { makeFolders } from '../fixtures/audioLibrary';
import { hasLanAddress } from './network';

let profile: Profile;
let s: Session;
let scratch: string;
let samba: Samba;

beforeAll(async () => {
  if (!hasLanAddress) return;
  ({ scratch, samba } = await startSambaShare('korvel-track-address-smb-', (music) => {
    makeFolders(music, [
      {
        path: 'Rock & Roll/50% #1',
        tracks: [
          {
            file: '01 Tone é.flac',
            seconds: 5,
            tags: {
              title: 'Shared Tone',
              artist: 'Tone Band',
              album_artist: 'Tone Band',
              album: 'Shared Album',
              track: '1/1'
            }
          }
        ]
      }
    ]);
  }));
  profile = new Profile();
  s = await startSmbSession(profile, {
    env: {
      SDL_AUDIODRIVER: 'disk',
      SDL_DISKAUDIOFILE: join(scratch, 'output.raw')
    }
  });
  await s.addBundle(await buildAvailabilityBundle());
  await s.callPage('korvelIngest', 'reset');
});

afterAll(async () => {
  samba?.stop();
  await endWindow(s, profile, scratch);
});

describe.skipIf(!hasLanAddress)('SMB track address', () => {
  test('is the proxy address with each path segment encoded, and plays', async () => {
    const base = await s.callPage<string>('korvelIngest', 'addSmbLibrary', {
      libraryId: 'smb-address',
      host: '127.0.0.1',
      port: samba.port,
      share: 'music',
      username: SMB_USER,
      password: SMB_PASSWORD,
      friendlyName: 'Share'
    });
    await s.callPage('korvelIngest', 'scanAndIngest', 'smb-address');
    expect(await s.callPage('korvelAvailability', 'check', 'smb-address')).toEqual({
      friendlyName: 'Share',
      type: 'smb',
      proxyAvailable: true,
      lanAvailable: true,
      tailscaleAvailable: false
    });
    const [track] = await s.callPage<{ trackId: string; href: string }[]>('korvelAvailability', 'resolveAll');
    expect(track.href).toBe(`${base}/smb/smb-address/Rock%20%26%20Roll/50%25%20%231/01%20Tone%20%C3%A9.flac`);
    expect(await playAndReadPosition(s, track.href, track.trackId)).toBeGreaterThan(0.5);
    // the proxy's address and the track's were logged, but neither its secret nor the password
    const log = readFileSync(join(profile.localData, 'logs/Korvel.log'), 'utf8');
    const secret = readFileSync(join(profile.localData, 'smb-proxy-secret'), 'utf8').trim();
    expect(secret).toMatch(/^[0-9a-f]{32}$/);
    expect(base).toContain(secret);
    expect(log).toMatch(/NATIVE BOOT \| SMB Proxy started \| http:\/\/[^/]+\/\[secret\]/);
    expect(log).toMatch(/RESOLVE HREF \| SMB \| .*\/\[secret\]\/smb\/smb-address\//);
    expect(log).not.toContain(secret);
    expect(log).not.toContain(SMB_PASSWORD);
  });
});
