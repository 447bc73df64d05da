// The MusicBrainz side of a build: the release-group searches one after another, the merge of
// their results by release group, and the local ranking by how many searches found each.
import { mbGet } from '../musicbrainz/client';
import { MAX_SUGGESTIONS } from './endpointSteps';
import type { RecommendationQuery, RecommendedAlbum } from './types';

export interface FoundGroup {
  album: Omit<RecommendedAlbum, 'origins'>;
  origin: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the service's JSON, read field by field
export function foundAlbum(group: Record<string, any>): Omit<RecommendedAlbum, 'origins'> {
  const credits = Array.isArray(group['artist-credit']) ? group['artist-credit'] : [];
  return {
    mbid: text(group.id),
    title: text(group.title),
    artist: text(credits[0]?.name),
    year: text(group['first-release-date']).slice(0, 4)
  };
}

/**
 * Every distinct search in turn, each sent once: a search planned twice (the endpoint may write
 * one the plan already has) credits its results to each label that planned it. Failures are
 * collected, and only a build where all failed fails.
 */
export async function runRecommendationSearches(queries: RecommendationQuery[]): Promise<FoundGroup[]> {
  const labelsByQuery = new Map<string, string[]>();
  for (const { label, query } of queries) {
    const labels = labelsByQuery.get(query) ?? [];
    if (!labels.includes(label)) labels.push(label);
    labelsByQuery.set(query, labels);
  }
  const found: FoundGroup[] = [];
  const failures: unknown[] = [];
  for (const [query, labels] of labelsByQuery) {
    try {
      const { data } = await mbGet('/release-group', { query, limit: 20 });
      const groups = Array.isArray(data?.['release-groups']) ? data['release-groups'] : [];
      for (const group of groups) for (const label of labels) found.push({ album: foundAlbum(group), origin: label });
    } catch (failure) {
      failures.push(failure);
    }
  }
  if (failures.length > 0) console.warn(`[reco] ${failures.length}/${labelsByQuery.size} failed`, failures);
  if (failures.length > 0 && failures.length === labelsByQuery.size) throw failures[0];
  return found;
}

/** One suggestion per release group, in the order first met, with the labels that found it. */
export function mergeByMbid(found: FoundGroup[]): RecommendedAlbum[] {
  const byMbid = new Map<string, RecommendedAlbum>();
  for (const { album, origin } of found) {
    const known = byMbid.get(album.mbid);
    if (!known) byMbid.set(album.mbid, { ...album, origins: [origin] });
    else if (!known.origins.includes(origin)) known.origins.push(origin);
  }
  return [...byMbid.values()];
}

/** A value between -0.5 and 0.5 from the platform's secure random source. */
function secureRandomOffset(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0] / 4_294_967_295 - 0.5;
}

/**
 * Most origins first, ties in random order, the first 20. Each suggestion draws its random value
 * once, so the comparison stays consistent and the sort is well defined.
 */
export function rankByOrigins(
  merged: RecommendedAlbum[],
  random: () => number = secureRandomOffset
): RecommendedAlbum[] {
  return merged
    .map((album) => ({ album, tie: random() }))
    .sort((a, b) => b.album.origins.length - a.album.origins.length || a.tie - b.tie)
    .slice(0, MAX_SUGGESTIONS)
    .map(({ album }) => album);
}
