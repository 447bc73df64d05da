// What each write of the counted tables changed, told to the kept counts that follow a database:
// the albums written, the albums whose tracks changed (before and after the write) and the
// tables whose totals moved. Nothing is noted while nothing follows.

import Dexie, { type DBCore, type DBCoreMutateRequest, type DBCoreTable, type Middleware } from 'dexie';

export interface TallyChanges {
  /** Albums written or deleted. */
  albums: Set<string>;
  /** Albums that gained or lost tracks, or whose tracks changed. */
  trackAlbums: Set<string>;
  /** Folder records written or deleted. */
  folders: Set<string>;
  /** Tables whose record count may have moved. */
  tables: Set<string>;
  /** A write whose records are not known (a table cleared, a range deleted, a write elsewhere). */
  everything: boolean;
}

export const COUNTED_TABLES = ['albums', 'tracks', 'artists', 'covers', 'downloads', 'folders'] as const;
const COUNTED = new Set<string>(COUNTED_TABLES);

/** More tracks than this in one write, and their earlier albums are not read: everything is counted again. */
const TRACKS_READ_BACK = 1000;

/** Adds `more` to `into`. */
export function mergeChanges(into: TallyChanges, more: TallyChanges): void {
  if (more.everything) into.everything = true;
  for (const key of ['albums', 'trackAlbums', 'folders', 'tables'] as const)
    for (const id of more[key]) into[key].add(id);
}

export function hasChanges(changes: TallyChanges): boolean {
  return (
    changes.everything ||
    changes.albums.size > 0 ||
    changes.trackAlbums.size > 0 ||
    changes.folders.size > 0 ||
    changes.tables.size > 0
  );
}

export function noChanges(): TallyChanges {
  return { albums: new Set(), trackAlbums: new Set(), folders: new Set(), tables: new Set(), everything: false };
}

type Follower = (changes: TallyChanges) => void;
const followersByDatabase = new Map<string, Set<Follower>>();

/** The changed-parts records of this context's own committed writes, as the database library announces them. */
const ownParts = new WeakSet<object>();

/**
 * Calls `follower` with what each write of the database named `name` changed, noted when the write
 * is made (before it commits: a read made after it waits for it). A write made in another context
 * (a worker, another page) is told as `everything`. Answers the stop.
 */
export function followTallyWrites(name: string, follower: Follower): () => void {
  let followers = followersByDatabase.get(name);
  if (!followers) followersByDatabase.set(name, (followers = new Set()));
  const own = followers;
  own.add(follower);
  const prefix = `idb://${name}/`;
  const heard = (parts: Record<string, unknown>) => {
    if (ownParts.has(parts)) return;
    const names = Object.keys(parts);
    const counted = names.some((part) => !part.startsWith('idb://') || COUNTED.has(tableOf(part, prefix)));
    if (counted) follower({ ...noChanges(), everything: true });
  };
  Dexie.on('storagemutated', heard);
  return () => {
    own.delete(follower);
    Dexie.on.storagemutated.unsubscribe(heard);
  };
}

function tableOf(part: string, prefix: string): string {
  return part.startsWith(prefix) ? part.slice(prefix.length).split('/')[0] : '';
}

function primaryKeys(request: DBCoreMutateRequest, table: DBCoreTable): unknown[] | undefined {
  if (request.type === 'deleteRange') return undefined;
  if (request.type === 'delete') return request.keys;
  if (request.keys) return request.keys;
  const extract = table.schema.primaryKey.extractKey;
  return extract ? request.values.map((value) => extract(value)) : undefined;
}

function addIds(set: Set<string>, ids: Iterable<unknown>, changes: TallyChanges): void {
  for (const id of ids)
    if (typeof id === 'string') set.add(id);
    else if (id !== undefined) changes.everything = true;
}

/**
 * The changes of one write; `readBack` is set when the albums its tracks had before it must be read
 * (in its own transaction, before it goes down).
 */
function changesOf(name: string, request: DBCoreMutateRequest, table: DBCoreTable): [TallyChanges, unknown[]?] {
  const changes = noChanges();
  changes.tables.add(name);
  const keys = primaryKeys(request, table);
  if (!keys) {
    changes.everything = true;
    return [changes];
  }
  if (name === 'albums') addIds(changes.albums, keys, changes);
  if (name === 'folders') addIds(changes.folders, keys, changes);
  if (name !== 'tracks') return [changes];
  if (request.type === 'add' || request.type === 'put')
    addIds(
      changes.trackAlbums,
      request.values.map((track) => (track as { albumId?: unknown } | undefined)?.albumId),
      changes
    );
  if (keys.length > TRACKS_READ_BACK) {
    changes.everything = true;
    return [changes];
  }
  return [changes, keys];
}

/** Notes the writes of `db`'s counted tables for the kept counts; installed before the database opens. */
export function recordTallyWrites(db: Dexie): void {
  const middleware: Middleware<DBCore> = {
    stack: 'dbcore',
    name: 'recordTallyWrites',
    create: (down) => ({
      ...down,
      table(name: string): DBCoreTable {
        const table = down.table(name);
        if (!COUNTED.has(name)) return table;
        return {
          ...table,
          // promise chains, not awaits: the database library keeps its transaction's zone only
          // through its own promises
          mutate(request: DBCoreMutateRequest) {
            const followers = followersByDatabase.get(db.name);
            if (!followers?.size) return table.mutate(request);
            const [changes, readBack] = changesOf(name, request, table);
            const tell = () => {
              for (const follower of followers) follower(changes);
              return table.mutate(request).then((result) => {
                // the changed parts the commit announces are this write's: already told
                const parts = (request.trans as { mutatedParts?: object }).mutatedParts;
                if (parts) ownParts.add(parts);
                return result;
              });
            };
            if (!readBack) return tell();
            return table.getMany({ trans: request.trans, keys: readBack }).then((before) => {
              addIds(
                changes.trackAlbums,
                before.map((track) => (track as { albumId?: unknown } | undefined)?.albumId),
                changes
              );
              return tell();
            });
          }
        };
      }
    })
  };
  db.use(middleware);
}
