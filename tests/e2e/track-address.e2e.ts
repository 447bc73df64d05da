// Each library type's track address, resolved by the interface's code in the real window from
// the flags that the real availability checks wrote, is played by the native player: a folder
// library on this computer and a media-server library on a MiniDLNA of the test's own (in a
// network namespace). The SMB variant runs in track-address-smb.e2e.ts.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { buildAvailabilityBundle } from './availability/bundle';
import { playAndReadPosition } from './availability/page';
import { makeFolders, type FolderSpec } from '../fixtures/audioLibrary';
import { startMiniDlna, type MiniDlna } from '../fixtures/upnp/miniDlna';

const isRoot = process.getuid?.() === 0;
let profile: Profile;
let s: Session;
let scratch: string;
let server: MiniDlna | undefined;

const toneAlbum = (album: string): FolderSpec[] => [
  {
    path: `Tone Band/${album}`,
    tracks: [
      {
        file: '01 Long Tone #1.flac',
        seconds: 5,
        tags: { title: `${album} Tone`, artist: 'Tone Band', album_artist: 'Tone Band', album, track: '1/1' }
      }
    ]
  }
];

const ingest = (name: string, ...args: unknown[]) => s.callPage<unknown>('korvelIngest', name, ...args);
const availability = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelAvailability', name, ...args);
const resolved = () => availability<{ trackId: string; title: string; href: string }[]>('resolveAll');

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'korvel-track-address-'));
  makeFolders(join(scratch, 'music'), toneAlbum('Folder Album'));
  if (isRoot) {
    makeFolders(join(scratch, 'served'), toneAlbum('Served Album'));
    server = await startMiniDlna(join(scratch, 'served'), 1);
  }
  profile = new Profile();
  s = await Session.start(profile, {
    env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(scratch, 'output.raw') }
  });
  await s.addBundle(await buildAvailabilityBundle());
  await ingest('reset');
});

afterAll(async () => {
  await endWindow(s, profile);
  await server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe('track addresses the native player plays', () => {
  test('a folder library gives the file address', async () => {
    await ingest('addFolderLibrary', 'folder-e2e', join(scratch, 'music'));
    await ingest('scanAndIngest', 'folder-e2e');
    expect(await availability('check', 'folder-e2e')).toMatchObject({ type: 'filesystem', pathAvailable: true });
    const [track] = (await resolved()).filter((t) => t.title === 'Folder Album Tone');
    expect(track.href).toBe(`file://${join(scratch, 'music', 'Tone Band', 'Folder Album', '01 Long Tone #1.flac')}`);
    expect(await playAndReadPosition(s, track.href, track.trackId)).toBeGreaterThan(0.5);
  });

  test.runIf(isRoot)('a media-server library gives the server address on port 8200', async () => {
    const { libraryId } = (await ingest('addDlnaLibrary', server!.ip)) as { libraryId: string };
    await ingest('scanAndIngest', libraryId);
    expect(await availability('check', libraryId)).toMatchObject({
      type: 'dlna',
      lanAvailable: true,
      tailscaleAvailable: false
    });
    const [track] = (await resolved()).filter((t) => t.title === 'Served Album Tone');
    expect(track.href).toMatch(
      new RegExp(`^http://${server!.ip.replaceAll('.', '\\.')}:8200/MediaItems/[^/]+\\.flac$`)
    );
    expect(await playAndReadPosition(s, track.href, track.trackId)).toBeGreaterThan(0.5);
  });
});
