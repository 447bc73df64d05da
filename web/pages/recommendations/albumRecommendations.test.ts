// The heading of an album's list, the blocks of the recommended albums page and the link out.
import { describe, expect, test } from 'vitest';
import type { RecommendationRecord } from '$services';
import { recommendationBlocks, similarToTitle } from './albumRecommendations';
import { releaseGroupPage } from './listeningService';

const row = (id: number, seedItemId: string, date: string, mbids: string[]) =>
  ({ id, seedItemId, date, status: 'completed', finalList: mbids.map((mbid) => ({ mbid })) }) as RecommendationRecord;

describe('recommendation pages', () => {
  test.each([
    [{ title: 'Blue', albumartist: 'Ann', artist: 'Bob' }, 'Similar to Blue by Ann'],
    [{ title: 'Blue', albumartist: '', artist: 'Bob' }, 'Similar to Blue by Bob'],
    [{ title: 'Blue', albumartist: '', artist: '' }, 'Similar to Blue by Unknown']
  ])('heading of %j', (album, title) => {
    expect(similarToTitle('Similar to', album)).toBe(title);
  });

  test('only the newest row of each seed, and only when it holds suggestions', () => {
    const rows = [
      row(1, 'a', '2026-01-01T00:00:00.000Z', ['x']),
      row(2, 'b', '2026-01-02T00:00:00.000Z', ['y']),
      row(3, 'a', '2026-01-03T00:00:00.000Z', ['z']),
      row(4, 'c', '2026-01-04T00:00:00.000Z', ['w']),
      row(5, 'c', '2026-01-05T00:00:00.000Z', [])
    ];
    expect(recommendationBlocks(rows).map((r) => r.id)).toEqual([2, 3]);
  });

  test.each([
    [
      '0f3b1c3e-0000-4000-8000-000000000001',
      'https://listenbrainz.org/release-group/0f3b1c3e-0000-4000-8000-000000000001'
    ],
    ['../../x?y', 'https://listenbrainz.org/release-group/..%2F..%2Fx%3Fy'],
    ['', undefined],
    [undefined, undefined]
  ])('the page of %j', (mbid, address) => {
    expect(releaseGroupPage(mbid)).toBe(address);
  });
});
