// A track as the search index takes it: the fields the index reads (its key and the indexed
// texts) and the ones a hit gives back, nothing else. The index worker makes them from the tracks
// it reads; a writer that holds the records it has just written makes them the same way, so the
// index can take them without reading the records back.
import type { TrackRecord } from '../records';
import { STORED_FIELDS } from './searchStoredFields';

/** The texts of a track the index searches. */
export const INDEXED_FIELDS = ['title', 'album', 'artist'] as const;

/** The fields of a track that the index reads or gives back: a document holds only these. */
const DOCUMENT_FIELDS = [...new Set(['trackId', ...INDEXED_FIELDS, ...STORED_FIELDS])] as (keyof TrackRecord)[];

export function searchDocument(track: TrackRecord): TrackRecord {
  const document: Record<string, unknown> = {};
  for (const field of DOCUMENT_FIELDS) if (track[field] !== undefined) document[field] = track[field];
  return document as unknown as TrackRecord;
}

/**
 * What a writer hands the index of one write of new records: the documents of every track it
 * wrote, and the libraries of every album it wrote and of every other album those tracks belong
 * to, as the write's own transaction held them. Made only where no track held before belongs to
 * an album the write added, so these are all the tracks a read of the write's keys would find.
 */
export interface WrittenSearchables {
  tracks: TrackRecord[];
  albumLibraries: [albumId: string, libraryIds: string[] | undefined][];
}
