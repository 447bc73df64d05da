// Times the track search index over 100,000 generated tracks: 100 one-word and 100 two-word
// queries, median and 95th percentile, each beside the same queries on a bare full-text index
// with the same settings, built and searched in the same run. Also prints the build time, the
// heap that each index holds, and what the page pays to take in the hits where the index worker
// searches.
//
// The tracks have the shape of a real library: titles of one to six words drawn with a Zipf
// law from a vocabulary of common English words and generated words, 8,000 artists and 10,000
// albums. Queries are words of that vocabulary as a user types them: whole words or their
// first three or more letters, some with one letter wrong.

import 'fake-indexeddb/auto';
import MiniSearch from 'minisearch';
import { SEARCH_INDEX_OPTIONS, searchIndex } from '$library/search/search.svelte';
import { answerMessages, SearchIndexHolder, type SearchIndexAnswer } from '$library/search/searchIndexHolder';
import { albumsOfHits } from '$library/search/searchHitList';
import type { TrackRecord } from '$library/records';

const TRACKS = Number(process.env.TRACKS ?? 100_000);
const QUERIES = 100;
const ROUNDS = 1;

let seed = 0x5eed;
function random(): number {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];

const COMMON = (
  'the a of in my you me love night day heart time life dream light world fire rain sun moon star ' +
  'blue black white red gold home road city river sea sky wind song dance girl boy baby man woman ' +
  'on is it be all way we your for to with down up out over under away back again never forever'
).split(' ');
const ONSETS = 'b c d f g h j k l m n p r s t v w z br cr dr fl gr kl pr st tr sh ch th'.split(' ');
const VOWELS = 'a e i o u ai ea ou'.split(' ');
const CODAS = ['', '', '', 'n', 'r', 's', 'l', 'nd', 'st', 'rk', 'x'];

// Words of two to four syllables, like names and words of other languages in real titles.
function generatedWord(): string {
  const syllables = 2 + Math.floor(random() * 3);
  let word = '';
  for (let i = 0; i < syllables; i++) word += pick(ONSETS) + pick(VOWELS);
  return word + pick(CODAS);
}

const VOCABULARY = [...new Set([...COMMON, ...Array.from({ length: 40_000 }, generatedWord)])];
// Zipf law over the vocabulary: word k is drawn with weight 1 / (k + 1)
const cumulative: number[] = [];
VOCABULARY.reduce((sum, _w, k) => (cumulative[k] = sum + 1 / (k + 1)), 0);
function zipfWord(): string {
  const target = random() * cumulative[cumulative.length - 1];
  let low = 0;
  let high = cumulative.length - 1;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (cumulative[mid] < target) low = mid + 1;
    else high = mid;
  }
  return VOCABULARY[low];
}
const capital = (word: string) => word[0].toUpperCase() + word.slice(1);
const phrase = (min: number, max: number) =>
  Array.from({ length: min + Math.floor(random() * (max - min + 1)) }, () => capital(zipfWord())).join(' ');

const ARTISTS = Array.from({ length: 8_000 }, () => phrase(1, 3));
const ALBUMS = Array.from({ length: 10_000 }, (_, i) => ({
  albumId: `album-${i}`,
  title: phrase(1, 4),
  artist: pick(ARTISTS)
}));

function tracks(): TrackRecord[] {
  return Array.from({ length: TRACKS }, (_, i) => {
    const album = ALBUMS[i % ALBUMS.length];
    return {
      trackId: `track-${i.toString(16).padStart(8, '0')}`,
      albumId: album.albumId,
      artistId: `artist-${album.artist}`,
      title: phrase(1, 6),
      album: album.title,
      artist: random() < 0.9 ? album.artist : pick(ARTISTS),
      track: { no: (i % 12) + 1, of: 12 },
      href: `file:///music/${album.albumId}/${i}.flac`,
      sourceRef: `/music/${album.albumId}/${i}.flac`,
      duration: 200 + (i % 120)
    };
  });
}

function typedWord(): string {
  const word = VOCABULARY[Math.floor(random() * VOCABULARY.length)];
  const roll = random();
  if (roll < 0.4 && word.length > 3) return word.slice(0, 3 + Math.floor(random() * (word.length - 3)));
  if (roll < 0.55 && word.length > 4) {
    const at = 1 + Math.floor(random() * (word.length - 1));
    return word.slice(0, at) + pick('aeiouxyz'.split('')) + word.slice(at + 1);
  }
  return word;
}

const oneWord = Array.from({ length: QUERIES }, typedWord);
const twoWords = Array.from({ length: QUERIES }, () => `${typedWord()} ${typedWord()}`);

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

type Timing = { median: number; p95: number };

/**
 * Times each query on both indexes, alternating which goes first, so that both see the same
 * state of the collector; answers the median and 95th percentile of each.
 */
async function timeBoth(
  queries: string[],
  ours: (q: string) => unknown,
  bare: (q: string) => unknown
): Promise<[Timing, Timing]> {
  const samples: [number[], number[]] = [[], []];
  const searches = [ours, bare];
  for (let round = 0; round < ROUNDS; round++) {
    for (const [n, query] of queries.entries()) {
      for (const which of n % 2 === 0 ? [0, 1] : [1, 0]) {
        const started = performance.now();
        searches[which](query);
        samples[which].push(performance.now() - started);
        await pause(); // the log row of the search is written between searches, as between keystrokes
      }
    }
  }
  return samples.map((list) => {
    list.sort((a, b) => a - b);
    return { median: percentile(list, 50), p95: percentile(list, 95) };
  }) as [Timing, Timing];
}

function heapMiB(): number {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed / 2 ** 20;
}

const fmt = (ms: number) => `${ms.toFixed(2)} ms`.padStart(10);

async function main() {
  const documents = tracks();
  // the search's telemetry line goes to the native log in the app; here it would only flood the terminal
  console.info = () => {};
  console.debug = () => {};

  const before = heapMiB();
  let started = performance.now();
  const bare = new MiniSearch<TrackRecord>(SEARCH_INDEX_OPTIONS);
  bare.addAll(documents);
  const bareBuild = performance.now() - started;
  const bareHeap = heapMiB() - before;

  const beforeOurs = heapMiB();
  started = performance.now();
  await searchIndex.addAllAsync(documents);
  const ourBuild = performance.now() - started;
  const ourHeap = heapMiB() - beforeOurs;

  if (searchIndex.documentCount !== bare.documentCount) throw new Error('the two indexes hold different documents');
  for (const query of [...oneWord, ...twoWords]) {
    const a = searchIndex.search(query).map((hit) => hit.id);
    const b = bare.search(query).map((hit) => hit.id);
    if (a.length !== b.length || a.some((id, i) => id !== b[i]))
      throw new Error(`different hits for ${JSON.stringify(query)}`);
  }

  console.log(
    `search index benchmark: ${TRACKS.toLocaleString('en')} tracks, ${QUERIES} queries of each kind x ${ROUNDS} rounds`
  );
  console.log(`                        median        p95   (bare index: median, p95)   ratio of medians`);
  for (const [name, queries] of [
    ['one word', oneWord],
    ['two words', twoWords]
  ] as const) {
    const [ours, reference] = await timeBoth(
      queries,
      (q) => searchIndex.search(q),
      (q) => bare.search(q)
    );
    console.log(
      `${name.padEnd(16)} ${fmt(ours.median)} ${fmt(ours.p95)}   (${fmt(reference.median)}, ${fmt(reference.p95)})   ${(ours.median / reference.median).toFixed(2)}`
    );
  }
  // The worker's own side, as the search page asks it (the album of every hit, the first 20 whole)
  // and as a whole search (every hit with its stored fields), beside the bare index's search.
  const holder = SearchIndexHolder.holding(documents);
  const answered = (answer: SearchIndexAnswer | Promise<SearchIndexAnswer>) => {
    if (answer instanceof Promise || answer.kind === 'failed') throw new Error('the worker side did not answer');
    return answer;
  };
  for (const [name, kind, queries] of [
    ['one word, list', 'list', oneWord],
    ['two words, list', 'list', twoWords],
    ['one word, whole', 'search', oneWord]
  ] as const) {
    let id = 0;
    const [ours, reference] = await timeBoth(
      queries,
      (query) => answered(holder.answer({ kind, id: id++, query, first: 20 })),
      (q) => bare.search(q)
    );
    console.log(
      `worker: ${name.padEnd(16)} median ${fmt(ours.median)}, p95 ${fmt(ours.p95)}; bare index ${fmt(reference.median)}, ${fmt(reference.p95)}; ratio median ${(ours.median / reference.median).toFixed(2)}, p95 ${(ours.p95 / reference.p95).toFixed(2)} (goal 1.2)`
    );
  }
  // Where the worker holds the index, the page waits for the search without being held up by it;
  // its own share is taking in the copied hits, about the cost of copying them: all at once, and
  // the longest of the messages the worker sends them in, one task each.
  const copies = oneWord.map((query) => {
    const hits = bare.search(query);
    const timed = (work: () => unknown) => {
      const started = performance.now();
      work();
      return performance.now() - started;
    };
    const whole = timed(() => structuredClone(hits));
    const messages = answerMessages({ kind: 'searched', id: 0, hits, duration: 0 });
    const longest = Math.max(...messages.map((message) => timed(() => structuredClone(message))));
    // what the search page takes: the album of every hit and the first screenful of whole hits
    const albums = albumsOfHits((position) => hits[position].albumId, hits.length);
    const list = timed(() => structuredClone({ ...albums, first: hits.slice(0, 20) }));
    return { whole, longest, list, hits: hits.length };
  });
  const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
  const spread = (xs: number[]) => `${fmt(percentile(sorted(xs), 50))} median, ${fmt(percentile(sorted(xs), 95))} p95`;
  const hitCounts = sorted(copies.map((c) => c.hits));
  console.log(
    `one word's hits copied to the page, the page's share when the worker searches: all at once ${spread(copies.map((c) => c.whole))}; longest message ${spread(copies.map((c) => c.longest))}; as the search page takes them (albums of all, first 20 whole) ${spread(copies.map((c) => c.list))}; hits per word median ${percentile(hitCounts, 50)}, p95 ${percentile(hitCounts, 95)}`
  );
  console.log(`build            ${fmt(ourBuild)} in chunks of 10   (bare addAll: ${fmt(bareBuild)})`);
  console.log(`heap held        ${ourHeap.toFixed(0).padStart(7)} MiB             (bare: ${bareHeap.toFixed(0)} MiB)`);
}

await main();
process.exit(0);
