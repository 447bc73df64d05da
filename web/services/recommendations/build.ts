// Building the recommendations of one seed album: plan the searches (the endpoint may write
// some), run them, merge the results, leave out the seed and the albums already in the library,
// rank them (locally or by the endpoint) and save a new row. The first failing step ends the
// build, and then nothing is saved.
import { nowIso } from '$library/records';
import { unmarkBuildingRecommendations } from './building.svelte';
import { llmSimilarQueries, rankWithLlm } from './endpointSteps';
import { knownAlbums, leaveOutKnown } from './knownAlbums';
import { readLlmRecord, readLlmSwitches } from './llmSettings';
import { classicQuery, discoveryQueries, seedFacts, similarAlbumsPrompt } from './plan';
import { mergeByMbid, rankByOrigins, runRecommendationSearches } from './searches';
import { addRecommendation } from './table';
import type { RecommendationQuery, RecommendationRecord, SeedAlbum, SeedItem } from './types';

export interface RecommendationPlan {
  seedItem: SeedItem;
  queries: RecommendationQuery[];
  rankByEndpoint: boolean;
}

/**
 * The seed and its searches. The endpoint writes searches only when a switch asks for it and the
 * user named an address (a key is never sent to the built-in endpoint, so a key alone does not
 * count); the `llm` record is read anew for each decision, so a change applies at the next read.
 */
export async function planRecommendationQueries(album: SeedAlbum): Promise<RecommendationPlan> {
  const facts = seedFacts(album);
  const queries = discoveryQueries(facts);
  const writes = readLlmSwitches();
  if ((writes.queriesOnly || writes.both) && readLlmRecord().apiUrl !== '') {
    queries.push(...(await llmSimilarQueries(similarAlbumsPrompt(album, facts))));
  } else {
    const classic = classicQuery(facts);
    if (classic) queries.push(classic);
  }
  const ranks = readLlmSwitches();
  return { seedItem: facts.seedItem, queries, rankByEndpoint: ranks.rankOnly || ranks.both };
}

export async function buildRecommendations(album: SeedAlbum): Promise<RecommendationRecord> {
  const plan = await planRecommendationQueries(album);
  const known = await knownAlbums(album);
  const merged = leaveOutKnown(mergeByMbid(await runRecommendationSearches(plan.queries)), known);
  // the endpoint may answer albums of its own: those are checked again
  const finalList = plan.rankByEndpoint
    ? leaveOutKnown(await rankWithLlm(plan.seedItem, merged), known)
    : rankByOrigins(merged);
  const saved = await addRecommendation({
    date: nowIso(),
    seedItemId: plan.seedItem.id,
    seedItemType: plan.seedItem.type,
    seedItem: plan.seedItem,
    mbQueries: plan.queries,
    finalList,
    strategy: 'three-queries-local-mix',
    status: 'completed'
  });
  unmarkBuildingRecommendations(plan.seedItem.id);
  return saved;
}
