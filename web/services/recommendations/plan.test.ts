// @vitest-environment happy-dom
// The searches planned for a seed, without endpoint steps, and the prompt that asks for more.
import { beforeEach, describe, expect, test } from 'vitest';
import { planRecommendationQueries } from './build';
import { seedFacts, similarAlbumsPrompt } from './plan';

beforeEach(() => localStorage.clear());

const seed = { albumId: 'a1', title: 'Blue', albumartist: 'Ann "A" Lee' };
const X = 'AND NOT artistname:"Ann \\"A\\" Lee"';

describe('the query plan', () => {
  test.each([
    {
      what: 'genre, year and GB: period, regional, classic',
      album: { genre: 'rock', year: 1994, releasecountry: 'GB' },
      queries: [
        ['discovery-period', `tag:"rock" AND firstreleasedate:[1992 TO 1996] ${X}`],
        ['discovery-regional', `tag:"rock" AND (tag:"british" OR tag:"uk" OR tag:"english") ${X}`],
        ['discovery-classic', `tag:"rock" AND (tag:classic OR tag:essential OR tag:masterpiece) ${X}`]
      ]
    },
    {
      what: 'a genre key with a hyphen is escaped; no year makes the genre search',
      album: { genre: 'jazz-blues', year: 0 },
      queries: [
        ['discovery-genre', `tag:"jazz\\-blues" ${X}`],
        ['discovery-classic', `tag:"jazz\\-blues" AND (tag:classic OR tag:essential OR tag:masterpiece) ${X}`]
      ]
    },
    {
      what: 'a year text is read by its leading digits',
      album: { genre: 'pop', year: '2001-03' },
      queries: [
        ['discovery-period', `tag:"pop" AND firstreleasedate:[1999 TO 2003] ${X}`],
        ['discovery-classic', `tag:"pop" AND (tag:classic OR tag:essential OR tag:masterpiece) ${X}`]
      ]
    },
    {
      what: 'a country without words still makes the regional search, with an empty clause',
      album: { genre: 'pop', year: 'n/a', releasecountry: 'XE' },
      queries: [
        ['discovery-genre', `tag:"pop" ${X}`],
        ['discovery-regional', `tag:"pop"  ${X}`],
        ['discovery-classic', `tag:"pop" AND (tag:classic OR tag:essential OR tag:masterpiece) ${X}`]
      ]
    },
    {
      what: 'a year and a country without a genre: no search',
      album: { year: 1994, releasecountry: 'US' },
      queries: []
    },
    { what: 'no genre at all: no search', album: {}, queries: [] }
  ])('$what', async ({ album, queries }) => {
    const plan = await planRecommendationQueries({ ...seed, ...album });
    expect(plan.queries.map((q) => [q.label, q.query])).toEqual(queries);
    expect(plan.seedItem).toEqual({ id: 'a1', type: 'album', label: 'Blue by Ann "A" Lee' });
    expect(plan.rankByEndpoint).toBe(false);
  });

  test.each([
    ['title', { title: '' }],
    ['album artist', { albumartist: undefined }],
    ['identifier', { albumId: '  ' }]
  ])('a seed without its %s fails before any request', async (_, missing) => {
    await expect(planRecommendationQueries({ ...seed, ...missing })).rejects.toThrow(
      'Incomplete album metadata for recommendation'
    );
  });

  test('the switches choose the ranking; the searches need an address as well', async () => {
    localStorage.setItem('llm', JSON.stringify({ queriesOnly: true, rankOnly: true }));
    const plan = await planRecommendationQueries({ ...seed, genre: 'rock' });
    // without an address no endpoint searches are asked for, so the classic search stays
    expect(plan.queries.map((q) => q.label)).toEqual(['discovery-genre', 'discovery-classic']);
    expect(plan.rankByEndpoint).toBe(true);
  });
});

describe('the similar-albums prompt', () => {
  test.each([
    [{ year: 1994, genre: 'rock' }, 'Find albums similar to "Blue" by Ann "A" Lee, released 1994 (genre: rock).'],
    [{}, 'Find albums similar to "Blue" by Ann "A" Lee.']
  ])('first line for %j', (extra, first) => {
    const album = { ...seed, ...extra };
    expect(similarAlbumsPrompt(album, seedFacts(album))).toBe(
      [
        first,
        'Return a JSON array of 3-5 MusicBrainz release-group search queries ',
        'as objects with "url" and "query" fields.',
        'Use Lucene syntax, e.g. tag:jazz AND firstreleasedate:[1955+TO+1965].',
        'Only return the JSON array, no explanation.'
      ].join('\n')
    );
  });
});
