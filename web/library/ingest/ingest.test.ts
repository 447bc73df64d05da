// @vitest-environment happy-dom
// Folder libraries of generated, tagged audio files ingested end to end: the native folder walk
// and the file-system plugin are stood in for by the test machine's own file system, read piece
// by piece; everything from the scan job to the stored records is the real code.
import 'fake-indexeddb/auto';
import { renameSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', (original) => import('$testing/folderLibrary').then((m) => m.nativeOverFiles(original)));
vi.mock('$shell/plugins', (original) => import('$testing/folderLibrary').then((m) => m.pluginsOverFiles(original)));

import { makeCorruptFile, makeCover, makeTrack } from '../../../tests/fixtures/audioLibrary';
import { db } from '../database';
import { FolderState, FolderSyncState } from '../folders';
import { getLibrary } from '../registry.svelte';
import { listAlbumTracks } from '../queries';
import { ingestLibrary, pipelineServices, queueScanAndIngest, runLibraryScan } from '../jobs/pipeline';
import { hasActiveJobs } from '../jobs/queue.svelte';
import { reingestAlbum, resolveAlbumSource } from './ingestFolder';
import { listAlbumSources, resolveMissingSources } from './resolution';
import { nativeStats, openResources } from '$testing/folderNative';
import type { AlbumRecord } from '../records';
import { startFolderLibrary, temporaryRoot } from '$testing/folderLibrary';

const RG = '11111111-aaaa-4bbb-8ccc-000000000001';
const root = temporaryRoot('korvel-ingest-');
const libraryId = 'filesystem-fixtures';
const warnings: unknown[] = [];

function multiDisc(disc: number, track: number, extra: Record<string, string> = {}) {
  return {
    title: `Disc ${disc} Track ${track}`,
    artist: 'Ørjan',
    album_artist: 'Ørjan',
    album: 'Two Discs',
    track: `${track}/2`,
    disc: `${disc}/2`,
    date: '1999-05-01',
    genre: 'Post-Rock',
    MUSICBRAINZ_RELEASEGROUPID: RG,
    MUSICBRAINZ_ALBUMID: 'r-1',
    MUSICBRAINZ_ALBUMARTISTID: 'aa-1',
    MUSICBRAINZ_ARTISTID: 'aa-1',
    MUSICBRAINZ_TRACKID: `t-${disc}-${track}`,
    ...extra
  };
}

async function ingest() {
  warnings.length = 0;
  await ingestLibrary(
    libraryId,
    () => false,
    (record) => warnings.push(record)
  );
}

const albumsByTitle = async () =>
  Object.fromEntries((await db.albums.toArray()).map((album) => [album.title, album])) as Record<string, AlbumRecord>;

beforeAll(async () => {
  const cover = makeCover(join(root, '.cover.png'));
  const big = join(root, 'Ørjan', 'Two Discs');
  makeTrack(join(big, 'CD1', '01 Første.flac'), {
    file: '',
    picture: cover,
    tags: multiDisc(1, 1, { LYRICS: '[ar:Ørjan]\n[00:01.00]Første linje\n[00:02.50] Andre' })
  });
  makeTrack(join(big, 'CD1', '02 Andre.flac'), { file: '', picture: cover, tags: multiDisc(1, 2) });
  makeTrack(join(big, 'CD2', '01 Tredje.flac'), { file: '', picture: cover, seconds: 30, tags: multiDisc(2, 1) });
  for (const [n, artist] of [
    [1, 'Alpha'],
    [2, 'Beta'],
    [3, 'Gamma']
  ] as const) {
    makeTrack(join(root, 'Various', 'Summer Hits', `0${n}.ogg`), {
      file: '',
      tags: {
        title: `Hit ${n}`,
        artist,
        album_artist: 'Various Artists',
        album: 'Summer Hits',
        track: String(n),
        date: '2005',
        genre: 'Pop',
        RELEASETYPE: 'compilation'
      }
    });
  }
  makeTrack(join(root, 'Solo', 'First Album', '01.mp3'), {
    file: '',
    tags: {
      title: 'Opening',
      artist: 'Solo',
      album_artist: 'Solo',
      album: 'First Album',
      track: '1/2',
      date: '1971',
      genre: 'Jazz'
    }
  });
  makeTrack(join(root, 'Solo', 'First Album', '02.m4a'), {
    file: '',
    tags: {
      title: 'Closing',
      artist: 'Solo',
      album_artist: 'Solo',
      album: 'First Album',
      track: '2/2',
      date: '1971',
      genre: 'Jazz'
    }
  });
  makeTrack(join(root, 'Field Recordings', 'a.wav'), { file: '' });
  makeTrack(join(root, 'Field Recordings', 'b.WAV'), { file: '' });
  makeCorruptFile(join(root, 'Broken', 'bad.mp3'));
  makeTrack(join(root, 'Parent', '01.opus'), {
    file: '',
    tags: { title: 'P', artist: 'Parent Band', album: 'Parent Album', track: '1' }
  });
  makeTrack(join(root, 'Parent', 'Bonus', '01.wma'), {
    file: '',
    tags: { title: 'B', artist: 'Parent Band', album: 'Bonus Album', track: '1' }
  });
  makeTrack(join(root, 'Other Formats', 'WavPack', '01.wv'), {
    file: '',
    tags: { title: 'W', artist: 'X', album: 'WV' }
  });
  makeTrack(join(root, 'Other Formats', 'ADTS', '01.aac'), { file: '' });
  makeCorruptFile(join(root, 'Other Formats', 'Monkey', '01.ape'));

  await startFolderLibrary({ libraryId, rootPath: root, enabled: false, friendlyName: 'Fixtures' });
});

describe('folder library ingestion', () => {
  it('scans, ingests both passes and builds the expected albums', async () => {
    const report = await runLibraryScan(libraryId);
    expect(report).toMatchObject({ scanned: { albums: 11 }, added: { albums: 11 }, skipped: 0, missing: 0 });
    await ingest();

    const albums = await albumsByTitle();
    expect(Object.keys(albums).sort()).toEqual([
      'Bonus Album',
      'Field Recordings',
      'First Album',
      'Parent Album',
      'Summer Hits',
      'Two Discs'
    ]);

    const twoDiscs = albums['Two Discs'];
    expect(twoDiscs).toMatchObject({
      albumId: `album-${RG}`,
      albumartist: 'Ørjan',
      year: 1999,
      genre: 'rock',
      styles: ['Post-Rock'],
      disks: 2,
      tracks: 3,
      format: 'lp',
      musicbrainz: { status: 'tagged', source: 'file' }
    });
    // both disc folders are sources of the one album and their tracks are all kept
    expect(twoDiscs.sourceIds).toHaveLength(2);
    const order = (await listAlbumTracks({ albumId: twoDiscs.albumId })).map((track) => track.title);
    expect(order).toEqual(['Disc 1 Track 1', 'Disc 1 Track 2', 'Disc 2 Track 1']);
    const first = (await listAlbumTracks({ albumId: twoDiscs.albumId }))[0];
    expect(await db.lyrics.get(first.trackId)).toMatchObject({ content: 'Første linje\nAndre', language: 'en' });
    expect((await db.tracks.toArray()).map((track) => track.duration)).toContain(30);

    expect(albums['Summer Hits']).toMatchObject({
      albumartist: 'Various Artists',
      type: 'compilation',
      year: 2005,
      genre: 'pop',
      tracks: 3
    });
    const compilationArtists = (await db.artists.toArray()).map((artist) => artist.name);
    expect(compilationArtists).toEqual(expect.arrayContaining(['Various Artists', 'Alpha', 'Beta', 'Gamma']));

    const solo = albums['First Album'];
    expect(solo).toMatchObject({ year: 1971, genre: 'jazz-blues', tracks: 2 });
    const soloTracks = await listAlbumTracks({ albumId: solo.albumId });
    expect(soloTracks.map((track) => [track.title, track.container])).toEqual([
      ['Opening', 'MPEG'],
      ['Closing', expect.stringMatching(/^M4A/)]
    ]);

    expect(albums['Field Recordings']).toMatchObject({ albumartist: 'Unknown Artist', tracks: 2 });
    // a folder's own files only: the subfolder is an album of its own
    expect(albums['Parent Album'].tracks).toBe(1);
    expect(albums['Bonus Album'].tracks).toBe(1);

    const failed = await db.folders.where('synced').equals(FolderSyncState.FAILED).toArray();
    const failures = Object.fromEntries(failed.map((folder) => [folder.title, (folder.error as Error).message]));
    expect(failures).toEqual({
      Broken: expect.any(String),
      WavPack: expect.stringContaining('No tracks could be read'),
      ADTS: expect.stringContaining('No tracks could be read'),
      Monkey: expect.stringContaining('No tracks could be read')
    });
    expect(warnings).toHaveLength(4);
    expect(getLibrary(libraryId)).toMatchObject({ enabled: true, importedAt: expect.any(String) });
    const complete = await db.folders.where('synced').equals(FolderSyncState.COMPLETE).count();
    expect(complete).toBe(7);
  });

  it('reads files piece by piece, never whole, and closes every file', () => {
    const largest = statSync(join(root, 'Ørjan', 'Two Discs', 'CD2', '01 Tredje.flac')).size;
    expect(largest).toBeGreaterThan(200_000);
    expect(nativeStats.largestRead).toBeLessThan(largest / 2);
    expect(openResources()).toBe(0);
  });

  it('a renamed folder rebuilds its album under the same identifier; a removed one removes it', async () => {
    const before = (await albumsByTitle())['First Album'];
    renameSync(join(root, 'Solo', 'First Album'), join(root, 'Solo', 'First Album (2019 rip)'));
    rmSync(join(root, 'Field Recordings'), { recursive: true });
    const report = await runLibraryScan(libraryId);
    expect(report).toMatchObject({ added: { albums: 1 }, missing: 2 });
    await ingest();
    const albums = await albumsByTitle();
    expect(albums['First Album'].albumId).toBe(before.albumId);
    expect(albums['First Album'].sourceId).toContain('First Album (2019 rip)');
    expect(await db.tracks.where('albumId').equals(before.albumId).count()).toBe(2);
    expect(albums['Field Recordings']).toBeUndefined();
    expect(await db.folders.filter((folder) => folder.state === FolderState.MISSING).count()).toBe(0);
  });

  it('a re-ingest whose build fails keeps the album as it was', async () => {
    const album = (await albumsByTitle())['Summer Hits'];
    const folder = join(root, 'Various', 'Summer Hits');
    const kept = join(root, '.kept');
    renameSync(folder, kept);
    makeCorruptFile(join(folder, '01.ogg'));
    await expect(reingestAlbum(album.albumId)).rejects.toThrow('No tracks could be read');
    expect(await db.albums.get(album.albumId)).toEqual(album);
    expect(await db.tracks.where('albumId').equals(album.albumId).count()).toBe(3);
    rmSync(folder, { recursive: true });
    renameSync(kept, folder);
    const rebuilt = await reingestAlbum(album.albumId);
    expect(rebuilt.tracks).toHaveLength(3);
    expect((await db.folders.get(album.sourceId!))?.synced).toBe(FolderSyncState.COMPLETE);
  });

  it('a source that suddenly lists nothing keeps the library and its albums', async () => {
    const count = await db.albums.count();
    const moved = `${root}.away`;
    renameSync(root, moved);
    try {
      // the root itself is gone: the native scan fails
      await expect(runLibraryScan(libraryId)).rejects.toBeDefined();
      // the root is there but empty, as an unmounted disk's mount point is
      const { mkdirSync } = await import('node:fs');
      mkdirSync(root);
      await expect(runLibraryScan(libraryId)).rejects.toThrow('Library source listed no folders');
      expect(await db.albums.count()).toBe(count);
      rmSync(root, { recursive: true });
    } finally {
      renameSync(moved, root);
    }
  });

  it('resolution: an album with several remaining sources is flagged, then resolved by choice', async () => {
    const album = (await albumsByTitle())['Two Discs'];
    const extra = `filesystem::${libraryId}::/elsewhere`;
    await db.folders.add({
      sourceId: extra,
      libraryId,
      sourceType: 'filesystem',
      state: FolderState.MISSING,
      synced: FolderSyncState.COMPLETE
    });
    await db.albums.update(album.albumId, { sourceIds: [extra, ...album.sourceIds!], sourceId: extra });
    expect(await resolveMissingSources()).toEqual({ autoResolved: 0, deleted: 0, manualRequired: 1 });
    const flagged = (await db.albums.get(album.albumId))!;
    expect(flagged).toMatchObject({
      resolutionStatus: 'manual-resolution-needed',
      sourceIds: album.sourceIds,
      sourceId: album.sourceIds![0]
    });
    expect(await db.folders.get(extra)).toBeUndefined();
    const sources = await listAlbumSources(flagged);
    expect(sources.map((source) => source.sourceId)).toEqual(album.sourceIds);
    await expect(resolveAlbumSource('album-none', sources[1].sourceId, libraryId)).rejects.toThrow(
      'Album not found: album-none'
    );
    const resolved = await resolveAlbumSource(album.albumId, sources[1].sourceId, libraryId);
    expect(resolved.album).not.toHaveProperty('resolutionStatus');
    expect((await db.albums.get(album.albumId))?.sourceIds).toEqual([sources[1].sourceId]);
    // the other folder is PENDING again and joins the album at the next ingest
    await ingest();
    const again = (await db.albums.get(album.albumId))!;
    expect(again.sourceIds).toHaveLength(2);
    expect(again.tracks).toBe(3);
  });

  it('the scan job chains its ingest and enrichment', async () => {
    const enriched: string[] = [];
    pipelineServices.enrichLibrary = async function* (id) {
      enriched.push(id);
      yield { current: 1, total: 1 };
    };
    const scan = queueScanAndIngest(libraryId);
    expect((await scan.finished).status).toBe('done');
    await vi.waitFor(() => expect(hasActiveJobs()).toBe(false), { timeout: 20_000 });
    expect(enriched).toEqual([libraryId]);
  });

  it('an ingestion chained to its scan lists no folder again and stores what one that lists each folder stores', async () => {
    pipelineServices.enrichLibrary = async function* () {};
    const clear = () =>
      Promise.all([db.albums.clear(), db.tracks.clear(), db.artists.clear(), db.folders.clear(), db.lyrics.clear()]);
    const stamps = new Set(['createdAt', 'updatedAt']);
    const withoutStamps = (records: object[]) =>
      records.map((record) => Object.fromEntries(Object.entries(record).filter(([key]) => !stamps.has(key))));
    const stored = async () => ({
      albums: withoutStamps(await db.albums.orderBy('albumId').toArray()),
      tracks: withoutStamps(await db.tracks.orderBy('trackId').toArray()),
      artists: withoutStamps(await db.artists.orderBy('artistId').toArray()),
      lyrics: withoutStamps(await db.lyrics.orderBy('trackId').toArray()),
      folders: (await db.folders.orderBy('sourceId').toArray()).map(({ sourceId, synced, leftOut }) => ({
        sourceId,
        synced,
        leftOut
      }))
    });
    await clear();
    await runLibraryScan(libraryId);
    let listings = nativeStats.scans;
    await ingest();
    listings = nativeStats.scans - listings;
    const listed = await stored();
    expect(listed.albums.length).toBeGreaterThan(3);
    // the scan's reports were dropped: every ingested folder was listed again
    expect(listings).toBe(listed.folders.length);

    await clear();
    const before = nativeStats.scans;
    const scan = queueScanAndIngest(libraryId);
    expect((await scan.finished).status).toBe('done');
    await vi.waitFor(() => expect(hasActiveJobs()).toBe(false), { timeout: 20_000 });
    // the scan's one walk of the tree, and no listing of a folder after it
    expect(nativeStats.scans - before).toBe(1);
    expect(await stored()).toEqual(listed);
  });
});
