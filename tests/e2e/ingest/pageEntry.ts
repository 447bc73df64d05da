// The ingestion code as the window runs it, bundled for the ingestion tests and benchmark: the
// same modules the interface uses, reached from a test through `window.korvelIngest`.
import { db, openDatabase } from '../../../web/library/database';
import { addLibrary, getLibrary } from '../../../web/library/registry.svelte';
import { allowFolder } from '../../../web/library/sources/nativeCommands';
import { restartSmbProxy, smbProxy } from '../../../web/library/sources/smbProxy.svelte';
import { ingestLibrary, pipelineServices, runIngestPass, runLibraryScan } from '../../../web/library/jobs/pipeline';
import { FastPassReads } from '../../../web/library/ingest/fastPassReads';
import { groupedAlbumStores } from '../../../web/library/ingest/ingestFolder';
import { FolderSyncState } from '../../../web/library/folders';
import { readTags } from '../../../web/library/tags/readTags';
import { tagWorkerAnswers } from '../../../web/library/tags/tagWorkerPool';
import { openLocalFileReader } from '../../../web/library/tags/byteSources';
import { mimeTypeForPath } from '../../../web/library/tags/extension';
import { libraryLeftOut } from '../../../web/library/jobs/leftOut.svelte';
import type { ScanListings } from '../../../web/library/sources/librarySources';

pipelineServices.rebuildSearchIndex = async () => undefined;

// How an ingestion reads tags, for the profile: the pipeline's own way (a worker pool), on the
// page's main thread (keeping what it reads), or from what the main thread kept, which leaves
// the work beside the tag reading: listing, building, the database writes.
type TagRead = Awaited<ReturnType<typeof readTags>>;
const keptTags = new Map<string, TagRead>();
const tagReaders: Record<string, ((item: { href?: string; sourceType: string }) => Promise<TagRead>) | undefined> = {
  pool: undefined,
  main: async (item) => {
    const read = await readTags({ href: item.href as string, sourceType: item.sourceType });
    keptTags.set(item.href as string, read);
    return read;
  },
  kept: async (item) =>
    keptTags.get(item.href as string) ?? readTags({ href: item.href as string, sourceType: item.sourceType })
};

async function summary() {
  const albums = await db.albums.toArray();
  const tracks = await db.tracks.toArray();
  const folders = await db.folders.toArray();
  return {
    albums: albums.map(({ albumId, title, albumartist, year, genre, tracks, disks, sourceIds, type }) => ({
      albumId,
      title,
      albumartist,
      year,
      genre,
      tracks,
      disks,
      sourceIds,
      type
    })),
    tracks: tracks.map(({ trackId, albumId, title, container, track, disk }) => ({
      trackId,
      albumId,
      title,
      container,
      track,
      disk
    })),
    artists: (await db.artists.toArray()).map((artist) => artist.name),
    failed: folders
      .filter((f) => f.synced === FolderSyncState.FAILED)
      .map((f) => ({ title: f.title, message: (f.error as Error)?.message }))
  };
}

(globalThis as Record<string, unknown>).korvelIngest = {
  async reset() {
    await openDatabase();
    await Promise.all([
      db.albums.clear(),
      db.tracks.clear(),
      db.artists.clear(),
      db.folders.clear(),
      db.lyrics.clear(),
      db.logs.clear()
    ]);
  },
  async addFolderLibrary(libraryId: string, rootPath: string) {
    await allowFolder(rootPath);
    addLibrary({ libraryId, type: 'filesystem', rootPath, enabled: true, friendlyName: libraryId });
  },
  async addSmbLibrary(library: Record<string, unknown>) {
    addLibrary({ ...library, type: 'smb', enabled: true } as never);
    return restartSmbProxy(false);
  },
  proxyBase: () => smbProxy.baseUrl,
  async scanAndIngest(libraryId: string, tags: keyof typeof tagReaders = 'pool') {
    pipelineServices.ingest.readItemTags = tagReaders[tags] as never;
    const started = performance.now();
    // chained as the library page chains them: the ingestion takes the folder items the scan listed
    const listings: ScanListings = new Map();
    const report = await runLibraryScan(libraryId, undefined, listings);
    const scanned = performance.now();
    const warnings: unknown[] = [];
    await ingestLibrary(
      libraryId,
      () => false,
      (record) => warnings.push(record),
      listings
    );
    const ended = performance.now();
    delete pipelineServices.ingest.readItemTags;
    const passes = { scan: scanned - started, ingest: ended - scanned };
    return { report, warnings, ms: ended - started, passes, importedAt: getLibrary(libraryId).importedAt };
  },
  /** The scan and each pass of an ingestion timed apart, the passes set up as the pipeline sets them up. */
  async timePasses(libraryId: string) {
    const started = performance.now();
    const listings: ScanListings = new Map();
    await runLibraryScan(libraryId, undefined, listings);
    const scanned = performance.now();
    const reads = new FastPassReads(undefined, listings);
    const options = (fast: boolean) => ({
      readItemTags: reads.reader(fast),
      listItems: reads.lister(fast),
      stores: groupedAlbumStores()
    });
    const pass = (fast: boolean) =>
      runIngestPass({
        title: fast ? 'Fast sync' : 'Deep sync',
        fast,
        libraryId,
        shouldStop: () => false,
        onWarning: () => {},
        options: options(fast)
      });
    await pass(true);
    const fast = performance.now();
    await pass(false);
    const deep = performance.now();
    return { scan: scanned - started, fast: fast - scanned, deep: deep - fast };
  },
  /** Mean milliseconds per file, one file at a time: the bytes across the bridge alone, and the whole tag read. */
  async profileReads(paths: string[]) {
    const mean = async (work: (path: string) => Promise<unknown>) => {
      const t0 = performance.now();
      for (const path of paths) await work(path);
      return (performance.now() - t0) / paths.length;
    };
    const bridge = await mean(async (path) => {
      const reader = await openLocalFileReader(path, mimeTypeForPath(path));
      const size = reader.fileInfo.size ?? 0;
      await reader.peekBuffer(new Uint8Array(Math.min(4096, size)), { position: 0, mayBeLess: true });
      await reader.peekBuffer(new Uint8Array(Math.min(128, size)), {
        position: Math.max(0, size - 128),
        mayBeLess: true
      });
      await reader.close();
    });
    const whole = await mean((path) => readTags({ href: `file://${path}`, sourceType: 'filesystem' }));
    return {
      'bridge (open, first and last window, close)': bridge,
      'tag read': whole,
      'parse and the reads it adds': whole - bridge
    };
  },
  summary,
  /** Every stored track and album whole, for comparing two ingestions field by field. */
  async storedRecords() {
    return { tracks: await db.tracks.toArray(), albums: await db.albums.toArray() };
  },
  leftOut: (libraryId: string) => libraryLeftOut(libraryId),
  tagWorkerAnswers: () => tagWorkerAnswers,
  async readTags(href: string, sourceType = 'filesystem') {
    const { common, format } = await readTags({ href, sourceType });
    return { title: common.title, album: common.album, container: format.container, duration: format.duration };
  }
};
