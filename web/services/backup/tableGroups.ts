// The named groups of database tables. Each list keeps its order: a document built from a list
// has its keys in that order.

export const dataTables = ['artists', 'albums', 'tracks', 'playlists', 'playlistTracks', 'lyrics'] as const;
export const userTables = ['likes', 'playbackHistory', 'downloads', 'covers'] as const;
export const housekeepingTables = ['logs', 'selections', 'folders'] as const;

/** What a document may write back into the database. */
export const importableTables = [...dataTables, ...userTables, 'folders'] as const;

/** What a backup carries: the importable tables without `covers` (covers are fetched again). */
export const backupTables = importableTables.filter((name) => name !== 'covers');

/** What a peer is sent. */
export const syncTables = ['artists', 'albums', 'tracks', 'playlists', 'playlistTracks'] as const;

/** What a peer's document may write: the sync tables and the lyrics it may carry. */
export const peerImportTables = [...syncTables, 'lyrics'] as const;

/** Every table of the schema, the set a reset empties. */
export const allTables = [...dataTables, ...userTables, ...housekeepingTables, 'recommendations'] as const;

export type TableName = (typeof allTables)[number];
