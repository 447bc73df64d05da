// Ingests one folder of a library into an album: lists the folder's items, builds the album from
// their tags and stores it as a new album, merged into the album of the same identifier, or
// only as a further library or folder of an album that is already stored. Re-ingesting builds
// the new album first and swaps it in within one transaction, so a failure loses nothing.

import Dexie, { type Transaction } from 'dexie';
import { db } from '../database';
import { FolderSyncState, getFolder, markFolderFailed, resetFolderToPending } from '../folders';
import { addAlbumLibrary, addAlbumSource, albumSourceIds } from '../albumMembership';
import {
  albumIdBeside,
  namesAnotherAlbum,
  parseSourceId,
  trackIdCandidates,
  withDistinctTrackIds
} from '../identifiers';
import { saveLyrics } from '../lyrics';
import { deleteAlbumTracks, getAlbum } from '../queries';
import type { AlbumRecord, ArtistRecord, FolderRecord, LyricsRecord, SourceType, TrackRecord } from '../records';
import { withoutRepeats } from '../records';
import { assertNonEmptyString } from '$shell/values';
import { buildAlbum, type AlbumBuild, type TagReader } from '../cataloguing/albumBuilder';
import { inTransaction, storesTheSame, writeAlbum, type AlbumWriteResult } from '../cataloguing/albumWriter';
import type { CoverCandidate, SourceItem } from '../cataloguing/trackRecords';
import { GroupedStores, type Together } from './groupedStores';
import type { FolderOrder } from './folderOrder';
import type { LeftOutFile } from '../jobs/leftOut.svelte';
import { readFolderItems, readSmbItems } from '../sources/librarySources';
import { listDlnaFolderTracks } from '../dlna/mediaServerSource';

export type ItemReader = (folder: { sourceId: string; libraryId: string }) => Promise<SourceItem[]>;

/** The item reader of each source type. */
export const itemReaders: Partial<Record<SourceType, ItemReader>> = {
  filesystem: ({ sourceId }) => readFolderItems(sourceId),
  smb: ({ sourceId, libraryId }) => readSmbItems(sourceId, libraryId),
  dlna: (folder) => listDlnaFolderTracks(folder)
};

export interface IngestOptions {
  /** Replaces the tag reading (tests and benchmarks read files their own way). */
  readItemTags?: TagReader;
  /** Lists a folder's items in place of `list` (a pass that keeps its listings for the next). */
  listItems?: (sourceId: string, list: () => Promise<SourceItem[]>) => Promise<SourceItem[]>;
  /** Stores the albums of several folders in shared transactions. */
  stores?: GroupedStores<IngestResult>;
  /** The order of the pass's folders, which decides an album several of them give. */
  order?: FolderOrder;
}

export interface IngestResult {
  total: number;
  addedIds: AlbumWriteResult | { albumId: string };
  album: AlbumRecord;
  errors: AlbumBuild['errors'];
  tracks?: TrackRecord[];
  artists?: ArtistRecord[];
  covers?: CoverCandidate[];
  duplicate?: true;
  duplicateType?: 'folder';
}

function readerFor(folder: FolderRecord | undefined, sourceId: string): ItemReader {
  if (!folder) throw new Error(`Folder not found: ${sourceId}`);
  if (!folder.sourceType) throw new Error(`Missing sourceType for folder: ${sourceId}`);
  const reader = itemReaders[folder.sourceType];
  if (!reader) throw new Error(`Unknown sourceType: ${folder.sourceType}`);
  return reader;
}

/** Lists the folder's items and builds its album; writes nothing. `known` spares reading the folder. */
async function prepareFolder(
  sourceId: string,
  libraryId: string,
  fast: boolean,
  options: IngestOptions,
  known?: FolderRecord
): Promise<FolderBuild> {
  assertNonEmptyString(libraryId, 'libraryId');
  const folder = known ?? (await getFolder(sourceId));
  const reader = readerFor(folder, sourceId);
  const list = () => reader({ sourceId, libraryId });
  const items = await (options.listItems ? options.listItems(sourceId, list) : list());
  const build = await buildAlbum({ items, context: { sourceId, libraryId }, fast, readItemTags: options.readItemTags });
  return { ...build, folderPath: folder?.path };
}

/** A build with the path of the folder it was read from (tracks without a folder identifier are matched by it). */
type FolderBuild = AlbumBuild & { folderPath?: string };

const withoutTrailingSlash = (path: string) => (path.length > 1 ? path.replace(/\/+$/, '') : path);

/** The folder part of a track's reference: everything before its last "/", "." when it has none. */
function parentOfRef(ref: string): string {
  const slash = ref.lastIndexOf('/');
  return slash < 0 ? '.' : slash === 0 ? '/' : ref.slice(0, slash);
}

/** Whether a stored track was made from a file of the folder (placeholders carry no folder identifier). */
function isFolderTrack(track: TrackRecord, sourceId: string, folderPath?: string): boolean {
  if (track.sourceId !== undefined) return track.sourceId === sourceId;
  return (
    folderPath !== undefined &&
    typeof track.sourceRef === 'string' &&
    parentOfRef(track.sourceRef) === withoutTrailingSlash(folderPath)
  );
}

/**
 * Once a build has read every file of its folder, the tracks stored from that folder that the
 * build no longer gives (a retagged file's old title, a file deleted or no longer readable) are
 * removed with their lyrics, so the folder's album holds exactly the tracks its files give now.
 * Tracks the build gives again keep their identifiers, and with them likes, plays and playlist
 * entries. An album the folder's files used to give under another identifier (a retagged album
 * title) loses the folder's tracks and the folder; without tracks left it is deleted.
 * Runs inside the store's transaction, after the build's album was written. The build's own
 * album's stale tracks were found before the write (`ownStale`) and its counts written with it.
 * Answers whether an album was deleted.
 */
async function removeStaleTracks(build: FolderBuild, sourceId: string, ownStale: string[]): Promise<boolean> {
  const given = new Set(build.tracks.map((track) => track.trackId));
  if (ownStale.length > 0) await Promise.all([db.tracks.bulkDelete(ownStale), db.lyrics.bulkDelete(ownStale)]);
  // the keys alone: the build's own album, just written, is as a rule the only one, and is not read back
  const others = (await db.albums.where('sourceIds').equals(sourceId).primaryKeys()).filter(
    (albumId) => albumId !== build.album.albumId
  );
  if (others.length === 0) return false;
  const albums = (await db.albums.bulkGet(others)).filter((album): album is AlbumRecord => album !== undefined);
  let deleted = false;
  await Promise.all(
    albums.map(async (album) => {
      const tracks = await db.tracks.where('albumId').equals(album.albumId).toArray();
      const ours = tracks.filter((track) => isFolderTrack(track, sourceId, build.folderPath));
      const stale = ours.filter((track) => !given.has(track.trackId)).map((track) => track.trackId);
      if (stale.length > 0) await Promise.all([db.tracks.bulkDelete(stale), db.lyrics.bulkDelete(stale)]);
      if (ours.length > stale.length) return;
      // counted again, not worked out: a store sharing the transaction may have added tracks
      const left = await db.tracks.where('albumId').equals(album.albumId).count();
      if (left === 0) {
        deleted = true;
        await db.albums.delete(album.albumId);
        return;
      }
      const sourceIds = (album.sourceIds ?? []).filter((entry) => entry !== sourceId);
      await db.albums.update(album.albumId, {
        sourceIds,
        ...(album.sourceId === sourceId ? { sourceId: sourceIds[0] } : {})
      });
      await recountAlbum(album.albumId);
    })
  );
  return deleted;
}

const SWAP_TABLES = () => [db.albums, db.tracks, db.artists, db.folders, db.logs, db.lyrics];

const sourcesOfLibrary = (album: AlbumRecord, libraryId: string) =>
  (album.sourceIds ?? []).filter((entry) => parseSourceId(entry).libraryId === libraryId);

/** Track count and duration of an album's tracks. */
const countsOf = (tracks: TrackRecord[]) => ({
  tracks: tracks.length,
  duration: tracks.reduce((sum, track) => sum + (track.duration ?? 0), 0)
});

/** Track count and duration from every stored track of the album. */
async function recountAlbum(albumId: string): Promise<void> {
  await db.albums.update(albumId, countsOf(await db.tracks.where('albumId').equals(albumId).toArray()));
}

/**
 * Tracks of the build whose identifiers tracks of the same album from other files already hold
 * (a title found on two discs kept in two folders) take distinct ones; the lyrics follow.
 * `stored` is the album's stored tracks.
 */
function distinctFromStoredTracks(build: AlbumBuild, stored: TrackRecord[], ofOtherAlbums: string[] = []): void {
  const own = new Set(build.tracks.map((track) => track.sourceRef));
  const taken = stored.filter((track) => !own.has(track.sourceRef)).map((track) => track.trackId);
  taken.push(...ofOtherAlbums);
  if (taken.length === 0) return;
  const changed = withDistinctTrackIds(build.tracks, taken);
  const renamed = new Map([...changed].map(([track, old]) => [old, track.trackId]));
  for (const entry of build.lyrics) entry.trackId = renamed.get(entry.trackId) ?? entry.trackId;
}

/**
 * The identifiers a build's tracks may take that tracks of other albums hold. `holders` are the
 * stored tracks under the build's own identifiers, in their order. A track whose identifier a
 * track of another file holds may take a derived one, so those are looked up too: a third
 * album's track of the same text (no album artist tag, say) would otherwise take the one the
 * second holds and overwrite it.
 */
async function heldByOtherAlbums(build: AlbumBuild, holders: (TrackRecord | undefined)[]): Promise<string[]> {
  const { albumId } = build.album;
  const ofOtherAlbums = (found: (TrackRecord | undefined)[]) =>
    found.flatMap((track) => (track && track.albumId !== albumId ? [track.trackId] : []));
  const held = build.tracks.filter((track, index) => {
    const holder = holders[index];
    return holder !== undefined && (holder.albumId !== albumId || holder.sourceRef !== track.sourceRef);
  });
  const derived = held.flatMap((track) => trackIdCandidates(track).slice(1));
  return [...ofOtherAlbums(holders), ...(derived.length > 0 ? ofOtherAlbums(await db.tracks.bulkGet(derived)) : [])];
}

/** A stored track moved to another identifier, with its lyrics. */
interface MovedTrack {
  from: string;
  track: TrackRecord;
  lyrics?: LyricsRecord;
}

/**
 * Of `later`, the stored tracks of later folders of the pass, those whose identifiers the build's
 * tracks took, each under the identifier it would have taken had it been stored after the build
 * (the next of its own that neither the album's other tracks nor another album's track hold).
 */
async function movedAside(
  build: AlbumBuild,
  later: TrackRecord[],
  albumTracks: TrackRecord[],
  ofOtherAlbums: string[]
): Promise<MovedTrack[]> {
  const ours = new Set(build.tracks.map((track) => track.trackId));
  const displaced = later.filter((track) => ours.has(track.trackId));
  if (displaced.length === 0) return [];
  const away = new Set(displaced.map((track) => track.trackId));
  const [found, lyrics] = await Promise.all([
    db.tracks.bulkGet(displaced.flatMap((track) => trackIdCandidates(track).slice(1))),
    db.lyrics.bulkGet([...away])
  ]);
  const taken = [
    ...albumTracks.filter((track) => !away.has(track.trackId)).map((track) => track.trackId),
    ...ours,
    ...ofOtherAlbums,
    ...found.flatMap((track) => (track && track.albumId !== build.album.albumId ? [track.trackId] : []))
  ];
  const copies = displaced.map((track) => ({ ...track }));
  withDistinctTrackIds(copies, taken);
  return copies.map((track, index) => ({ from: displaced[index].trackId, track, lyrics: lyrics[index] }));
}

/**
 * Stores the moved tracks under their new identifiers with their lyrics. Their old identifiers
 * are the build's tracks' now, written over by the album's write; lyrics the build does not give
 * again under them are removed.
 */
async function storeMovedAside(moved: MovedTrack[], build: AlbumBuild): Promise<void> {
  const given = new Set((build.lyrics ?? []).map((entry) => entry.trackId));
  const lyrics = moved.flatMap(({ track, lyrics }) => (lyrics ? [{ ...lyrics, trackId: track.trackId }] : []));
  const gone = moved.filter(({ from, lyrics }) => lyrics && !given.has(from)).map(({ from }) => from);
  await Promise.all([
    db.tracks.bulkPut(moved.map(({ track }) => track)),
    lyrics.length > 0 ? db.lyrics.bulkPut(lyrics) : undefined,
    gone.length > 0 ? db.lyrics.bulkDelete(gone) : undefined
  ]);
}

/** The build's album and tracks under another album identifier. */
function moveToAlbumId(build: AlbumBuild, albumId: string): void {
  build.album.albumId = albumId;
  for (const track of build.tracks) track.albumId = albumId;
}

/** The files this read of the folder could not read, which replace those of its last read. */
function leftOutFiles(build: AlbumBuild): LeftOutFile[] {
  return build.errors.map(({ source, message }) => ({
    path: source.sourceRef,
    // the build's message begins with the file's reference, which the entry holds already
    message: message.startsWith(`${source.sourceRef}: `) ? message.slice(source.sourceRef.length + 2) : message
  }));
}

/**
 * The folder's new state and, once the build read every file, what it left out: one write of the
 * folder's record as the store's transaction read it (`folder`; nothing when it is not stored).
 */
async function recordFolder(
  build: AlbumBuild,
  folder: FolderRecord | undefined,
  synced: FolderSyncState
): Promise<void> {
  if (!folder) return;
  await db.folders.put(build.read ? { ...folder, synced, leftOut: leftOutFiles(build) } : { ...folder, synced });
}

/** The album count of the store's own transaction; counted directly, alone. */
const alone: Together = (_key, make) => make();

/**
 * Stores a built album for one folder and records the folder's new state, in one transaction:
 * builds of several folders may be stored at the same time. A fast build that read every item
 * leaves nothing for the deep pass, so its folder is complete at once. `together` makes the
 * album count once for the stores that share the transaction, after all their writes: a count
 * steps through every album, so one per store made the count cost grow with the library.
 */
function storeBuild(
  build: FolderBuild,
  sourceId: string,
  libraryId: string,
  fast: boolean,
  together: Together = alone,
  order?: FolderOrder
): Promise<IngestResult> {
  return inTransaction(SWAP_TABLES(), async () => {
    // bound to this transaction: the group's count may be made from another store's turn
    const albums = (Dexie.currentTransaction as Transaction).table('albums');
    const countAlbumsHere = () => albums.count();
    const { album, artists, covers, lyrics = [], errors = [] } = build;
    // Requests of one transaction run in order: those that do not wait on each other's answers
    // are made together, which spares a round trip to the database each. A deep build's album
    // is stored from the fast pass, so its stored tracks are read beside it; the folder's record
    // is read beside them and written once with its new state, and the stored tracks that hold
    // the build's track identifiers are read beside them too (no other store of the transaction
    // writes those, nor the ones derived from them: stores that may take one identifier are
    // never grouped together).
    const albumReads = () =>
      Promise.all([
        getAlbum(album.albumId),
        fast ? undefined : db.tracks.where('albumId').equals(album.albumId).toArray()
      ]);
    const [albumRead, folder, holders] = await Promise.all([
      albumReads(),
      db.folders.get(sourceId),
      db.tracks.bulkGet(build.tracks.map((track) => track.trackId))
    ]);
    let [stored, storedTracks] = albumRead;
    if (stored && namesAnotherAlbum(stored, album)) {
      // Album identifiers are hashes of tag texts too: another album holds this one's, so this
      // one takes the identifier beside it, the same at every read.
      moveToAlbumId(build, albumIdBeside(album.albumId, album));
      [stored, storedTracks] = await albumReads();
    }
    if (stored && !(stored.libraryIds ?? []).includes(libraryId)) {
      // the same album from another library: record the library and the folder only
      await addAlbumLibrary(album.albumId, libraryId);
      await addAlbumSource(album.albumId, sourceId);
      order?.joined(stored, sourceId);
      await recordFolder(build, folder, FolderSyncState.COMPLETE);
      return {
        total: await together('albums', countAlbumsHere),
        addedIds: { albumId: album.albumId },
        album: stored,
        duplicate: true,
        errors
      };
    }
    // tracks are stored and deleted with their album: a new album has none yet
    const albumTracks = stored
      ? (storedTracks ?? (await db.tracks.where('albumId').equals(album.albumId).toArray()))
      : [];
    // Identifiers are hashes of tag texts: two different tracks of two albums can come out
    // equal, and the later would overwrite the earlier. Those held by another album's track
    // count as taken; one the album's own stored tracks hold cannot be (a deep pass gives again
    // what the fast pass stored).
    const ofOtherAlbums = await heldByOtherAlbums(build, holders);
    // Tracks a later folder of the pass stored first under identifiers this build's tracks come
    // with (a title found on two discs) are not in the way: the build's tracks take their own
    // identifiers, and those tracks move beside them, as if the folders had been stored in order.
    const later = order
      ? order.laterTracks(
          albumTracks,
          sourceId,
          new Set(build.tracks.map((track) => track.trackId)),
          new Set(build.tracks.map((track) => track.sourceRef))
        )
      : [];
    const laterIds = new Set(later.map((track) => track.trackId));
    distinctFromStoredTracks(
      build,
      albumTracks.filter((track) => !laterIds.has(track.trackId)),
      ofOtherAlbums
    );
    const moved = later.length > 0 ? await movedAside(build, later, albumTracks, ofOtherAlbums) : [];
    const { tracks } = build;
    // Tracks stored exactly as built (read above, in this transaction, under the identifier they
    // keep) are not put again: the deep pass gives again the tracks the fast pass stored.
    const storedById = new Map<string, TrackRecord>();
    for (const track of [...holders, ...albumTracks]) if (track) storedById.set(track.trackId, track);
    const unchanged = new Set(tracks.filter((track) => storesTheSame(storedById.get(track.trackId), track)));
    // What the album holds once this store is done: its stored tracks that this build neither
    // gives again nor leaves out as stale, and the build's. No other store of the transaction
    // writes this album (stores sharing a key never share one), so this is what a count after
    // the writes would find, and the album is written with it where it is counted anew: stale
    // tracks removed, or a stored album of this library that lacks this folder, split over
    // several folders (disc folders, for instance), that the folder's tracks join as one more
    // source.
    const given = new Set(tracks.map((track) => track.trackId));
    const ownStale = build.read
      ? albumTracks
          .filter((track) => isFolderTrack(track, sourceId, build.folderPath) && !given.has(track.trackId))
          .map((track) => track.trackId)
      : [];
    const severalSources =
      stored !== undefined &&
      sourcesOfLibrary({ ...stored, sourceIds: withoutRepeats([...(stored.sourceIds ?? []), sourceId]) }, libraryId)
        .length > 1;
    if (ownStale.length > 0 || severalSources) {
      const stale = new Set(ownStale);
      const kept = albumTracks.filter((track) => !given.has(track.trackId) && !stale.has(track.trackId));
      Object.assign(album, countsOf([...kept, ...moved.map(({ track }) => track), ...tracks]));
    }
    order?.storedTracks(
      tracks
        .filter((track) => storedById.get(track.trackId)?.sourceRef !== track.sourceRef)
        .map((track) => track.trackId),
      sourceId,
      moved.map(({ from, track }) => [from, track.trackId])
    );
    // The writes, the lyrics, the look-up of other albums the folder gave and the album count are
    // made together: none waits on another's answer, and the database runs a transaction's
    // requests in the order they were made, so the look-up and the count come after the album's
    // write. Each round trip saved is one the whole group of stores sharing the transaction waits
    // for. The count is asked for as soon as the writes are sent, and made once every store of
    // the group has asked for it. Only when the look-up deleted an album is the count made again.
    const written = Promise.all([
      writeAlbum({
        album,
        tracks,
        artists,
        stored: stored ?? null,
        unchanged,
        arrange: order && ((before, merged) => order.ordered(before, merged, sourceId))
      }),
      recordFolder(build, folder, fast && !build.read ? FolderSyncState.QUICK : FolderSyncState.COMPLETE),
      build.read ? removeStaleTracks(build, sourceId, ownStale) : false,
      moved.length > 0 ? storeMovedAside(moved, build) : undefined,
      ...lyrics.map(({ trackId, content, language }) => saveLyrics({ trackId, content, language }))
    ]);
    const [[addedIds, , removedAlbum], counted] = await Promise.all([written, together('albums', countAlbumsHere)]);
    const total = removedAlbum ? await countAlbumsHere() : counted;
    return { total, addedIds: addedIds as AlbumWriteResult, album, tracks, artists, covers, errors };
  });
}

async function failingFolder<T>(sourceId: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (failure) {
    await markFolderFailed(sourceId, failure);
    throw failure;
  }
}

/** Store groups for one pass: the albums of its folders in flight share transactions. */
export function groupedAlbumStores(): GroupedStores<IngestResult> {
  return new GroupedStores((work) => db.transaction('rw', SWAP_TABLES(), work));
}

/** `known` is the folder's record as the caller just read it, which spares reading it again. */
export function ingestFolder(
  sourceId: string,
  libraryId: string,
  fast = false,
  options: IngestOptions = {},
  known?: FolderRecord
): Promise<IngestResult> {
  return failingFolder(sourceId, async () => {
    const build = await prepareFolder(sourceId, libraryId, fast, options, known);
    const store = (together?: Together) => storeBuild(build, sourceId, libraryId, fast, together, options.order);
    // a track identifier another build of the group may also take must be seen as taken: stored first
    const keys = [build.album.albumId, ...build.tracks.flatMap(trackIdCandidates)];
    return options.stores ? options.stores.store(store, keys) : store();
  });
}

/**
 * Builds the album again from one folder and only then, in one transaction, deletes the old
 * album and its tracks, settles the old album's folders and stores the new build. A failure of
 * the build or of the swap leaves the old album as it was; the folder is marked FAILED.
 */
export async function rebuildAlbum(
  album: AlbumRecord,
  from: { sourceId: string; libraryId: string },
  settleFolders: () => Promise<void>,
  options: IngestOptions = {}
): Promise<IngestResult> {
  return failingFolder(from.sourceId, async () => {
    const build = await prepareFolder(from.sourceId, from.libraryId, false, options);
    return db.transaction('rw', SWAP_TABLES(), async () => {
      await deleteAlbumTracks(album.albumId);
      await db.albums.delete(album.albumId);
      await settleFolders();
      return storeBuild(build, from.sourceId, from.libraryId, false);
    });
  });
}

/** Every source folder of the album back to PENDING; a folder without a record fails first. */
async function checkedSources(album: AlbumRecord): Promise<string[]> {
  const sourceIds = albumSourceIds(album);
  for (const sourceId of sourceIds) {
    if (!(await getFolder(sourceId))) throw new Error(`Folder not found: ${sourceId}`);
  }
  return sourceIds;
}

async function requireAlbum(albumId: string): Promise<AlbumRecord> {
  const album = await getAlbum(albumId);
  if (!album) throw new Error(`Album not found: ${albumId}`);
  return album;
}

/** The album page's re-sync from the album's own primary folder. */
export async function reingestAlbum(albumId: string, options: IngestOptions = {}): Promise<IngestResult> {
  const album = await requireAlbum(albumId);
  const sourceIds = await checkedSources(album);
  return rebuildAlbum(
    album,
    { sourceId: album.sourceId as string, libraryId: album.libraryId as string },
    async () => {
      for (const sourceId of sourceIds) await resetFolderToPending(sourceId);
    },
    options
  );
}

export const ResolutionStatus = { MANUAL_RESOLUTION_NEEDED: 'manual-resolution-needed' } as const;

/** The manual choice of the source an album is rebuilt from. */
export async function resolveAlbumSource(
  albumId: string,
  sourceId: string,
  libraryId: string,
  options: IngestOptions = {}
): Promise<IngestResult> {
  const album = await requireAlbum(albumId);
  if (album.resolutionStatus !== ResolutionStatus.MANUAL_RESOLUTION_NEEDED) {
    throw new Error(`Album is not resolvable: ${album.resolutionStatus}`);
  }
  const sourceIds = album.sourceIds ?? [];
  if (!sourceIds.includes(sourceId))
    throw new Error(`Source ${sourceId} is not in album sources: ${sourceIds.join(',')}`);
  const checked = await checkedSources(album);
  return rebuildAlbum(
    album,
    { sourceId, libraryId },
    async () => {
      for (const entry of checked) await resetFolderToPending(entry);
    },
    options
  );
}
