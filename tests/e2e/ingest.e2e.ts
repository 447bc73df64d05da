// A folder library of generated, tagged fixtures ingested by the interface's own ingestion code
// in the real window, against the real native folder scan and file-system plugin.
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { buildIngestBundle } from './ingest/bundle';
import { makeCorruptFile, makeCover, makeTrack } from '../fixtures/audioLibrary';

let profile: Profile;
let s: Session;
let root: string;

interface Summary {
  albums: {
    albumId: string;
    title: string;
    albumartist: string;
    year?: number;
    genre?: string;
    tracks: number;
    disks: number;
    sourceIds: string[];
    type: string;
  }[];
  tracks: {
    trackId: string;
    albumId: string;
    title: string;
    container: string;
    track: { no: number };
    disk: { no: number };
  }[];
  artists: string[];
  failed: { title: string; message: string }[];
}

const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelIngest', name, ...args);

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'korvel-ingest-e2e-'));
  const cover = makeCover(join(root, '.cover.png'));
  const album = (disc: number, n: number) => ({
    title: `Spor ${disc}.${n}`,
    artist: 'Ørjan',
    album_artist: 'Ørjan',
    album: 'Tå Plater',
    track: `${n}/2`,
    disc: `${disc}/2`,
    date: '1999',
    genre: 'Shoegaze',
    MUSICBRAINZ_RELEASEGROUPID: 'rg-e2e',
    MUSICBRAINZ_ALBUMID: 'r-e2e',
    MUSICBRAINZ_ALBUMARTISTID: 'a-e2e'
  });
  makeTrack(join(root, 'Ørjan', 'Tå Plater', 'CD1', '02.flac'), { file: '', picture: cover, tags: album(1, 2) });
  makeTrack(join(root, 'Ørjan', 'Tå Plater', 'CD1', '01.flac'), { file: '', picture: cover, tags: album(1, 1) });
  makeTrack(join(root, 'Ørjan', 'Tå Plater', 'CD2', '01.flac'), { file: '', picture: cover, tags: album(2, 1) });
  for (const [n, artist, ext] of [
    [1, 'Alpha', 'mp3'],
    [2, 'Beta', 'm4a'],
    [3, 'Gamma', 'ogg']
  ] as const) {
    makeTrack(join(root, 'Various', 'Hits', `0${n}.${ext}`), {
      file: '',
      tags: {
        title: `Hit ${n}`,
        artist,
        album_artist: 'Various Artists',
        album: 'Hits',
        track: String(n),
        date: '2005',
        genre: 'Pop'
      }
    });
  }
  makeTrack(join(root, 'Solo', 'Alone', '01.opus'), {
    file: '',
    tags: { title: 'One', artist: 'Solo', album: 'Alone', track: '1', date: '1971', genre: 'Jazz' }
  });
  makeTrack(join(root, 'Solo', 'Alone', 'Extra', '01.wma'), {
    file: '',
    tags: { title: 'Extra', artist: 'Solo', album: 'Extras', track: '1' }
  });
  makeTrack(join(root, 'Tapes', 'side a.wav'), { file: '' });
  makeCorruptFile(join(root, 'Broken', 'bad.flac'));

  profile = new Profile();
  s = await Session.start(profile);
  await s.addBundle(await buildIngestBundle());
  await call('reset');
  await call('addFolderLibrary', 'fixtures', root);
});

afterAll(async () => {
  await endWindow(s, profile, root);
});

describe('folder library ingestion in the window', () => {
  test('the fixtures ingest to the expected albums, artists, order, years, genres and formats', async () => {
    expect(await call('readTags', 'file://' + join(root, 'Solo', 'Alone', '01.opus'))).toMatchObject({
      title: 'One',
      container: 'Ogg'
    });
    const run = await call<{ report: { scanned: { albums: number } }; warnings: unknown[] }>(
      'scanAndIngest',
      'fixtures'
    );
    expect(run.report.scanned.albums).toBe(7);
    // the files were read by the tag workers, not by the page itself
    expect(await call<number>('tagWorkerAnswers')).toBeGreaterThan(0);
    expect(run.warnings, JSON.stringify(run.warnings, null, 1)).toHaveLength(1);
    const summary = await call<Summary>('summary');
    const byTitle = Object.fromEntries(summary.albums.map((album) => [album.title, album]));
    expect(Object.keys(byTitle).sort()).toEqual(['Alone', 'Extras', 'Hits', 'Tapes', 'Tå Plater']);
    expect(byTitle['Tå Plater']).toMatchObject({
      albumId: 'album-rg-e2e',
      albumartist: 'Ørjan',
      year: 1999,
      genre: 'rock',
      tracks: 3,
      disks: 2
    });
    expect(byTitle['Hits']).toMatchObject({ albumartist: 'Various Artists', year: 2005, genre: 'pop', tracks: 3 });
    expect(byTitle['Alone']).toMatchObject({ year: 1971, genre: 'jazz-blues', tracks: 1 });
    expect(byTitle['Tapes']).toMatchObject({ albumartist: 'Unknown Artist', tracks: 1 });
    expect(summary.artists).toEqual(expect.arrayContaining(['Ørjan', 'Various Artists', 'Alpha', 'Beta', 'Gamma']));
    const hits = summary.tracks
      .filter((track) => track.albumId === byTitle['Hits'].albumId)
      .sort((a, b) => a.track.no - b.track.no);
    expect(hits.map((track) => track.container)).toEqual(['MPEG', expect.stringMatching(/^M4A/), 'Ogg']);
    expect(summary.failed).toEqual([{ title: 'Broken', message: expect.stringContaining('No tracks could be read') }]);
  });

  test('a renamed folder is rebuilt under the same identifier; a removed folder removes its album', async () => {
    const before = await call<Summary>('summary');
    const alone = before.albums.find((album) => album.title === 'Alone')!;
    renameSync(join(root, 'Solo', 'Alone'), join(root, 'Solo', 'Alone (remaster)'));
    rmSync(join(root, 'Tapes'), { recursive: true });
    await call('scanAndIngest', 'fixtures');
    const after = await call<Summary>('summary');
    const titles = after.albums.map((album) => album.title);
    expect(titles).not.toContain('Tapes');
    const renamed = after.albums.find((album) => album.title === 'Alone')!;
    expect(renamed.albumId).toBe(alone.albumId);
    expect(renamed.sourceIds[0]).toContain('Alone (remaster)');
  });
});
