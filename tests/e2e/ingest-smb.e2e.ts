// An SMB library on a Samba server of the test's own, ingested by the interface's ingestion code
// in the real window: the native share scan, the credentials registration, the SMB proxy whose
// addresses the tracks keep, and the share's reader processes, whose windows the tag reader reads.
import { chmodSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { buildIngestBundle } from './ingest/bundle';
import { startSambaShare, startSmbSession, type Samba, SMB_PASSWORD, SMB_USER } from './ingest/samba';
import { makeCorruptFile, makeCover, makeTrack } from '../fixtures/audioLibrary';
import { hasLanAddress } from './network';

let profile: Profile;
let s: Session;
let scratch: string;
let samba: Samba;

const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelIngest', name, ...args);

beforeAll(async () => {
  if (!hasLanAddress) return;
  ({ scratch, samba } = await startSambaShare('korvel-ingest-smb-', (music, folder) => {
    const cover = makeCover(join(folder, 'cover.png'));
    for (const n of [1, 2]) {
      makeTrack(join(music, 'Ørjan', 'Tå & Plater #1', `0${n} Spor.flac`), {
        file: '',
        picture: cover,
        seconds: 20,
        tags: {
          title: `Spor ${n}`,
          artist: 'Ørjan',
          album_artist: 'Ørjan',
          album: 'Tå Plater',
          track: `${n}/2`,
          date: '1999',
          genre: 'Shoegaze'
        }
      });
    }
    makeTrack(join(music, 'Various', 'Hits', '01.mp3'), {
      file: '',
      tags: { title: 'Hit', artist: 'Alpha', album_artist: 'Various Artists', album: 'Hits', track: '1', date: '2005' }
    });
    makeTrack(join(music, 'Various', 'Hits', '02.m4a'), {
      file: '',
      tags: { title: 'Hit 2', artist: 'Beta', album_artist: 'Various Artists', album: 'Hits', track: '2', date: '2005' }
    });
    makeCorruptFile(join(music, 'Broken', 'bad.ogg'));
    // a subfolder the share's user may not open: the rest of the share is still read
    makeTrack(join(music, 'Locked', 'Inside', '01.mp3'), { file: '', tags: { title: 'Hidden', album: 'Hidden' } });
    chmodSync(join(music, 'Locked'), 0o000);
  }));

  profile = new Profile();
  s = await startSmbSession(profile);
  await s.addBundle(await buildIngestBundle());
  await call('reset');
});

afterAll(async () => {
  samba?.stop();
  await endWindow(s, profile, scratch);
});

describe.skipIf(!hasLanAddress)('SMB library ingestion in the window', () => {
  test('the share ingests through the proxy to the expected albums', async () => {
    const base = await call<string>('addSmbLibrary', {
      libraryId: 'smb-e2e',
      host: '127.0.0.1',
      port: samba.port,
      share: 'music',
      username: SMB_USER,
      password: SMB_PASSWORD,
      friendlyName: 'Share'
    });
    const probe = await call<unknown>('readTags', `${base}/smb/smb-e2e/Various/Hits/01.mp3`, 'smb').catch((e) =>
      String(e)
    );
    expect(probe).toMatchObject({ title: 'Hit' });
    expect(base).toMatch(/^http:\/\/[\d.]+:\d+\/[0-9a-f]{32}$/);
    const run = await call<{ report: { scanned: { albums: number } }; warnings: { title: string }[] }>(
      'scanAndIngest',
      'smb-e2e'
    );
    expect(run.report.scanned.albums).toBe(3);
    expect(
      run.warnings.map((w) => w.title),
      JSON.stringify(run.warnings)
    ).toEqual(['Broken']);
    const summary = await call<{
      albums: { title: string; albumartist: string; year: number; tracks: number; genre?: string }[];
      failed: unknown[];
    }>('summary');
    const byTitle = Object.fromEntries(summary.albums.map((album) => [album.title, album]));
    expect(byTitle['Tå Plater']).toMatchObject({ albumartist: 'Ørjan', year: 1999, tracks: 2, genre: 'rock' });
    expect(byTitle['Hits']).toMatchObject({ albumartist: 'Various Artists', year: 2005, tracks: 2 });
  });

  test('a subfolder the server refuses is listed as left out while the rest of the share is read', async () => {
    const run = await call<{ report: { scanned: { albums: number }; problems: { path: string; message: string }[] } }>(
      'scanAndIngest',
      'smb-e2e'
    );
    expect(run.report.scanned.albums).toBe(3);
    expect(run.report.problems).toEqual([
      { path: 'Locked', message: expect.stringMatching(/^Failed to open directory 'Locked': Access Denied/) }
    ]);
    const leftOut = await call<{ path: string; reason: string }[]>('leftOut', 'smb-e2e');
    expect(leftOut.map(({ path, reason }) => [path, reason])).toContainEqual(['Locked', 'permission']);
  });
});
