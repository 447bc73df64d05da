// The two optional steps of a build that the chat-completions endpoint takes: writing further
// searches and ranking the merged list. Its answers are data and are checked for shape before
// anything uses them.
import { parseEndpointJson, requestChatCompletion } from './chatCompletion';
import type { RecommendationQuery, RecommendedAlbum, SeedItem } from './types';

/** The most searches taken from one answer; each costs a paced MusicBrainz request. */
export const MAX_LLM_QUERIES = 10;
export const MAX_SUGGESTIONS = 20;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** The endpoint's searches, each labelled "llm-similar" and keeping its other fields. */
export function readLlmQueries(answer: unknown): RecommendationQuery[] {
  if (!Array.isArray(answer)) throw new Error('LLM response is not a JSON array');
  if (answer.length > MAX_LLM_QUERIES)
    throw new Error(`LLM response holds ${answer.length} searches, at most ${MAX_LLM_QUERIES} are taken`);
  return answer.map((entry) => {
    if (!isRecord(entry) || typeof entry.query !== 'string' || entry.query.trim() === '')
      throw new Error('LLM response entries must be objects with a "query" text');
    return { ...entry, label: 'llm-similar', query: entry.query };
  });
}

export async function llmSimilarQueries(prompt: string): Promise<RecommendationQuery[]> {
  return readLlmQueries(parseEndpointJson(await requestChatCompletion(prompt)));
}

const isText = (value: unknown) => value === undefined || typeof value === 'string';

/** The endpoint's ranking: its first 20 entries as they came, each an album record in shape. */
export function readLlmRanking(answer: unknown): RecommendedAlbum[] {
  if (!Array.isArray(answer)) throw new TypeError('LLM finalList is not a JSON array');
  const shaped = (entry: unknown) =>
    isRecord(entry) &&
    isText(entry.mbid) &&
    isText(entry.title) &&
    isText(entry.artist) &&
    isText(entry.year) &&
    (entry.origins === undefined ||
      (Array.isArray(entry.origins) && entry.origins.every((o) => typeof o === 'string')));
  if (!answer.every(shaped)) throw new TypeError('LLM finalList entries are not album records');
  return answer.slice(0, MAX_SUGGESTIONS) as RecommendedAlbum[];
}

export function rankingPrompt(seedItem: SeedItem, merged: RecommendedAlbum[]): string {
  return [
    `Given "${seedItem.label}", rank top 20 albums:`,
    JSON.stringify(merged, null, 2),
    'Return EXACTLY a JSON array of best albums, sorted by relevance.'
  ].join('\n');
}

export async function rankWithLlm(seedItem: SeedItem, merged: RecommendedAlbum[]): Promise<RecommendedAlbum[]> {
  const answer = await requestChatCompletion(rankingPrompt(seedItem, merged), 'Expert music critic.');
  return readLlmRanking(parseEndpointJson(answer));
}
