// What the recommendation pages show: the heading of an album's list and the blocks of the
// recommended albums page.
import type { AlbumRecord } from '$library/records';
import type { RecommendationRecord } from '$services';

/** "<similar to> <title> by <album artist | artist | Unknown>". */
export function similarToTitle(
  similarTo: string,
  album: Pick<AlbumRecord, 'title' | 'albumartist'> & { artist?: unknown }
): string {
  const artist = album.albumartist || (typeof album.artist === 'string' ? album.artist : '') || 'Unknown';
  return `${similarTo} ${album.title ?? ''} by ${artist}`;
}

const hasSuggestions = (row: RecommendationRecord) => Array.isArray(row.finalList) && row.finalList.length > 0;

/**
 * The newest completed row of each seed, in key order, when it holds suggestions. Older rows of
 * a seed are left out: a removal always changes the newest row, so a block of an older one
 * would keep showing a suggestion the user removed.
 */
export function recommendationBlocks(rows: RecommendationRecord[]): RecommendationRecord[] {
  const newest = new Map<string, RecommendationRecord>();
  for (const row of rows) {
    const known = newest.get(row.seedItemId);
    if (!known || row.date >= known.date) newest.set(row.seedItemId, row);
  }
  const kept = new Set(newest.values());
  return rows.filter((row) => kept.has(row) && hasSuggestions(row));
}

export function hasRecommendationList(row: RecommendationRecord | undefined): row is RecommendationRecord {
  return row !== undefined && hasSuggestions(row);
}
