// Kept counts of the folder records while a library's card follows them: each folder's library,
// ingestion state and presence state, read once in parts and then read again only for the folders
// a write touched. Every folder an ingestion finishes is a write of the folders table: counted
// afresh, the card stepped through all the library's folders six times after each one.

import { db } from '../database';
import type { FolderRecord } from '../records';
import { keptCounts, readAgainInParts, yieldToFrame, type KeptState } from './keptCounts';
import type { TallyChanges } from './tallyWrites';

interface FolderFacts {
  libraryId: unknown;
  synced: unknown;
  state: unknown;
}

export interface FolderTallyState {
  folders: ReadonlyMap<string, FolderFacts>;
}

/** Folder records read at once. */
const FOLDERS_PER_READ = 200;

const factsOf = (folder: FolderRecord): FolderFacts => ({
  libraryId: folder.libraryId,
  synced: folder.synced,
  state: folder.state
});

class FolderTallies implements KeptState, FolderTallyState {
  readonly folders = new Map<string, FolderFacts>();

  async readAll(): Promise<void> {
    const folders = new Map<string, FolderFacts>();
    let last: string | undefined;
    for (;;) {
      if (last !== undefined) await yieldToFrame();
      const from = last === undefined ? db.folders.toCollection() : db.folders.where(':id').above(last);
      const read = await from.limit(FOLDERS_PER_READ).toArray();
      for (const folder of read) folders.set(folder.sourceId, factsOf(folder));
      if (read.length < FOLDERS_PER_READ) break;
      last = read[read.length - 1].sourceId;
    }
    this.folders.clear();
    for (const [id, facts] of folders) this.folders.set(id, facts);
  }

  apply(changes: TallyChanges): Promise<void> {
    return readAgainInParts(db.folders, [...changes.folders], FOLDERS_PER_READ, this.folders, factsOf);
  }
}

/** Calls `listener` with the kept folder counts' state once read and after every write of folders; answers the stop. */
export const followFolderTallies: (listener: (state: FolderTallyState) => void) => () => void = keptCounts(
  ['folders'],
  () => new FolderTallies()
);
