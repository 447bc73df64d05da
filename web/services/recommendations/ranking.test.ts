// Merging the searches' release groups, the local ranking, and reading the endpoint's answers.
import { describe, expect, test } from 'vitest';
import { stripCodeFence, parseEndpointJson } from './chatCompletion';
import { readLlmQueries, readLlmRanking } from './endpointSteps';
import { mergeByMbid, rankByOrigins, type FoundGroup } from './searches';

const found = (mbid: string, origin: string): FoundGroup => ({
  album: { mbid, title: `T ${mbid}`, artist: 'A', year: '1990' },
  origin
});

describe('merge and rank', () => {
  test('a group found by two searches is one suggestion with both origins, ranked first', () => {
    const merged = mergeByMbid([
      found('a', 'discovery-period'),
      found('b', 'discovery-period'),
      found('a', 'discovery-period'),
      found('c', 'discovery-regional'),
      found('b', 'discovery-regional')
    ]);
    expect(merged.map((s) => [s.mbid, s.origins])).toEqual([
      ['a', ['discovery-period']],
      ['b', ['discovery-period', 'discovery-regional']],
      ['c', ['discovery-regional']]
    ]);
    for (let run = 0; run < 20; run++) expect(rankByOrigins(merged)[0].mbid).toBe('b');
  });

  test('ties come in the order of their random values; the list is cut to 20', () => {
    const merged = mergeByMbid(Array.from({ length: 25 }, (_, i) => found(`m${i}`, 'discovery-genre')));
    const values = merged.map((_, i) => (i % 2 === 0 ? 0.4 : -0.4) - i / 1000);
    let next = 0;
    const ranked = rankByOrigins(merged, () => values[next++]);
    expect(ranked).toHaveLength(20);
    expect(ranked.slice(0, 3).map((s) => s.mbid)).toEqual(['m23', 'm21', 'm19']);
  });
});

describe('reading the endpoint', () => {
  test.each([
    ['```json\n[1, 2]\n```', [1, 2]],
    ['  ```JSON\n{"a": 1}```  ', { a: 1 }],
    ['```\n["x"]\n```', ['x']],
    ['[3]', [3]],
    ['prefix ```json [1]```', undefined]
  ])('%j', (text, parsed) => {
    if (parsed === undefined) expect(() => parseEndpointJson(text)).toThrow(SyntaxError);
    else expect(parseEndpointJson(text)).toEqual(parsed);
  });

  test('stripCodeFence leaves unfenced text as it is, but for white space at the ends', () => {
    expect(stripCodeFence('  tag:rock  ')).toBe('tag:rock');
  });

  test.each([
    [{ query: 'x' }, 'LLM response is not a JSON array'],
    [['tag:rock'], 'LLM response entries must be objects with a "query" text'],
    [[{ url: 'u' }], 'LLM response entries must be objects with a "query" text'],
    [Array.from({ length: 11 }, () => ({ query: 'tag:rock' })), 'LLM response holds 11 searches, at most 10 are taken']
  ])('searches %j are refused', (answer, message) => {
    expect(() => readLlmQueries(answer)).toThrow(message);
  });

  test('searches keep their fields and are all labelled llm-similar', () => {
    expect(readLlmQueries([{ url: 'u', query: 'tag:a', label: 'x' }])).toEqual([
      { url: 'u', query: 'tag:a', label: 'llm-similar' }
    ]);
  });

  test.each([
    [{ mbid: 'a' }, TypeError, 'LLM finalList is not a JSON array'],
    [['a', 'b'], TypeError, 'LLM finalList entries are not album records'],
    [[{ mbid: 1 }], TypeError, 'LLM finalList entries are not album records'],
    [[{ title: 't', origins: [{}] }], TypeError, 'LLM finalList entries are not album records']
  ])('a ranking %j is refused', (answer, kind, message) => {
    expect(() => readLlmRanking(answer)).toThrow(kind);
    expect(() => readLlmRanking(answer)).toThrow(message);
  });

  test('a ranking is taken as it came, its first 20 entries', () => {
    const answer = Array.from({ length: 22 }, (_, i) => ({ mbid: i % 2 ? 'same' : undefined, title: `t${i}` }));
    expect(readLlmRanking(answer)).toEqual(answer.slice(0, 20));
  });
});
