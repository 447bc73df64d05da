// The `korvel` IndexedDB database: fourteen tables of the library and one of the search index,
// the declared schema versions and the record rewrites that bring a database stored under an
// older version up to the current one.
//
// Version numbers: Dexie takes the schema number as its version (`db.version(66)`, `db.verno` is
// 66) and opens the IndexedDB store at ten times that number, so schema 60 is IndexedDB version
// 600 and schema 66 is IndexedDB version 660. Version 61 was never declared. A later version
// restates only the tables whose indexes change; a table not restated keeps its declaration.
// Up to 66 an index over a list field (`libraryIds`, `sourceIds`) was a plain index: the whole
// list one array key. From 67 both are multi-entry indexes (one entry per element), so the albums
// of a library, and the albums held more than once, are found by their index keys alone; 67 also
// indexes `musicbrainz.status`. The records keep their shape: IndexedDB fills a new index itself.
// 67.1 (IndexedDB 671) adds the table of the search index's revision mark, `searchRevision`: no
// library record changes, so documents still carry schema 67 (`SCHEMA_VERSION`); an upgraded
// database starts without a mark, which only means that its search index is built once afresh.

import Dexie, { type EntityTable, type Transaction } from 'dexie';
import type {
  AlbumRecord,
  ArtistRecord,
  CoverRecord,
  DownloadRecord,
  FolderRecord,
  LikeRecord,
  LogRecord,
  LyricsRecord,
  PlaybackHistoryRecord,
  PlaylistRecord,
  PlaylistTrackRecord,
  RecommendationRecord,
  SelectionRecord,
  TrackRecord
} from './records';
import { nowIso, withoutRepeats } from './records';
import { ReadCache, forgetReadsOnWrite } from './readCache';
import { recordTallyWrites } from './queries/tallyWrites';
import {
  recordSearchableChanges,
  SEARCH_REVISION_TABLE,
  type SearchRevisionRecord
} from './search/searchLibraryChanges';

export const DATABASE_NAME = 'korvel';
export const SCHEMA_VERSION = 67;
/** The version the database is opened at: the schema's and the tables no document carries. */
export const DATABASE_VERSION = 67.1;

/** Tables declared at 60 and never restated since. */
const UNCHANGED_SINCE_60 = {
  covers: 'albumId',
  likes: '++id, itemId, type, [type+itemId], date',
  selections: '++id, key, lastUpdate',
  logs: '++id, timestamp, operation, params, duration',
  playlists: 'id, name, createdAt, updatedAt',
  playlistTracks: '++id, [playlistId+position], [playlistId+trackId], playlistId, trackId, addedAt',
  downloads: 'itemId, type, offlineAt, [type+offlineAt]',
  recommendations: '++id, seedItemId, seedItemType, date',
  lyrics: 'trackId, content, language, createdAt, updatedAt'
};

const ALBUM_INDEXES_62 =
  'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, libraryIds';

export const SCHEMA_STORES: Record<number, Record<string, string>> = {
  60: {
    folders: 'sourceId, synced, libraryId',
    tracks: 'trackId, albumId, artistId, libraryId',
    albums: 'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, updateDate',
    artists: 'artistId, name, libraryId',
    ...UNCHANGED_SINCE_60,
    playbackHistory: '++id, trackId, albumId, timestamp'
  },
  62: {
    tracks: 'trackId, albumId, artistId',
    albums: `${ALBUM_INDEXES_62}, updateDate`,
    artists: 'artistId, name'
  },
  63: { albums: `${ALBUM_INDEXES_62}, sourceIds, updateDate` },
  64: { albums: `${ALBUM_INDEXES_62}, sourceIds, updatedAt, createdAt` },
  65: {},
  66: { playbackHistory: '++id, trackId, albumId, timestamp, rendererId' },
  67: {
    albums:
      'albumId, artistId, tracks, year, mainReleaseType, format, type, media, genre, libraryId, *libraryIds, ' +
      '*sourceIds, updatedAt, createdAt, musicbrainz.status'
  }
};

type Rec = Record<string, unknown>;

function nonEmptyList(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length > 0;
}

/** 62: albums get `libraryIds`; tracks and artists lose `libraryId`. The three passes run together. */
function upgradeTo62(tx: Transaction) {
  return Promise.all([
    tx
      .table('albums')
      .toCollection()
      .modify((album: Rec) => {
        if (nonEmptyList(album.libraryIds)) album.libraryIds = withoutRepeats(album.libraryIds);
        else album.libraryIds = album.libraryId ? [album.libraryId] : [];
      }),
    tx
      .table('tracks')
      .toCollection()
      .modify((track: Rec) => {
        delete track.libraryId;
      }),
    tx
      .table('artists')
      .toCollection()
      .modify((artist: Rec) => {
        delete artist.libraryId;
      })
  ]);
}

/** 63: albums get `sourceIds` from their list, else their primary source. */
function upgradeTo63(tx: Transaction) {
  return tx
    .table('albums')
    .toCollection()
    .modify((album: Rec) => {
      if (nonEmptyList(album.sourceIds)) album.sourceIds = withoutRepeats(album.sourceIds);
      else album.sourceIds = album.sourceId ? [album.sourceId] : [];
    });
}

/** 64: `updateDate` becomes `updatedAt` and `createdAt` (now when there was no date). */
function upgradeTo64(tx: Transaction) {
  const now = nowIso();
  return tx
    .table('albums')
    .toCollection()
    .modify((album: Rec) => {
      const updateDate = album.updateDate;
      if (updateDate == null) delete album.updatedAt;
      else album.updatedAt = updateDate;
      album.createdAt = updateDate ? updateDate : now;
      delete album.updateDate;
    });
}

/** 65: a cover with file names and no status is "available". */
function upgradeTo65(tx: Transaction) {
  return tx
    .table('covers')
    .toCollection()
    .modify((cover: Rec) => {
      if (cover.status === undefined && nonEmptyList(cover.paths)) cover.status = 'available';
    });
}

export class KorvelDatabase extends Dexie {
  albums!: EntityTable<AlbumRecord, 'albumId'>;
  tracks!: EntityTable<TrackRecord, 'trackId'>;
  artists!: EntityTable<ArtistRecord, 'artistId'>;
  folders!: EntityTable<FolderRecord, 'sourceId'>;
  covers!: EntityTable<CoverRecord, 'albumId'>;
  likes!: EntityTable<LikeRecord, 'id'>;
  selections!: EntityTable<SelectionRecord, 'id'>;
  logs!: EntityTable<LogRecord, 'id'>;
  playbackHistory!: EntityTable<PlaybackHistoryRecord, 'id'>;
  playlists!: EntityTable<PlaylistRecord, 'id'>;
  playlistTracks!: EntityTable<PlaylistTrackRecord, 'id'>;
  downloads!: EntityTable<DownloadRecord, 'itemId'>;
  recommendations!: EntityTable<RecommendationRecord, 'id'>;
  lyrics!: EntityTable<LyricsRecord, 'trackId'>;
  /** The search index's revision mark of the library, written in the library's own writes. */
  searchRevision!: EntityTable<SearchRevisionRecord, 'key'>;

  /** Key lists and counts kept between reads until a write touches their tables. */
  readonly reads = new ReadCache(() => (this.isOpen() ? this.backendDB() : null));

  constructor(name = DATABASE_NAME) {
    super(name);
    this.version(60).stores(SCHEMA_STORES[60]);
    this.version(62).stores(SCHEMA_STORES[62]).upgrade(upgradeTo62);
    this.version(63).stores(SCHEMA_STORES[63]).upgrade(upgradeTo63);
    this.version(64).stores(SCHEMA_STORES[64]).upgrade(upgradeTo64);
    this.version(65).stores(SCHEMA_STORES[65]).upgrade(upgradeTo65);
    this.version(66).stores(SCHEMA_STORES[66]);
    this.version(67).stores(SCHEMA_STORES[67]);
    this.version(DATABASE_VERSION).stores({ [SEARCH_REVISION_TABLE]: 'key' });
    forgetReadsOnWrite(this, this.reads);
    recordSearchableChanges(this);
    recordTallyWrites(this);
  }
}

/** The one database object of the interface. */
export const db = new KorvelDatabase();

/** Opens the database, creating it at the current version or upgrading an older one. */
export async function openDatabase(): Promise<KorvelDatabase> {
  await db.open();
  return db;
}
