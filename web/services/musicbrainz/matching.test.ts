import { describe, expect, test } from 'vitest';
import type { TrackRecord } from '$library/records';
import type { RecordingEntry, ReleaseSummary } from './client';
import { compareRecordings, matchTracks, pickDefaultRelease } from './matching';

const release = (id: string, status: string, date: string): ReleaseSummary => ({
  id,
  title: id,
  date,
  status,
  country: '',
  barcode: '',
  packaging: '',
  media: []
});

const recording = (id: string, diskNumber: number, position: number | string, title: string): RecordingEntry => ({
  id,
  trackId: `t-${id}`,
  title,
  position,
  diskNumber
});

describe('pickDefaultRelease', () => {
  test.each([
    [
      'an official release beats a bootleg of the very year',
      [
        ['boot', 'Bootleg', '1999'],
        ['off', 'Official', '2005']
      ],
      1999,
      'off'
    ],
    [
      'the earlier of two equally close official releases',
      [
        ['a', 'Official', '1998'],
        ['b', 'Official', '2000']
      ],
      1999,
      'a'
    ],
    [
      'a strictly closer later one replaces the choice',
      [
        ['a', 'Official', '1990-01-01'],
        ['b', 'Official', '1998-06']
      ],
      1999,
      'b'
    ],
    [
      'no official release: all releases are candidates',
      [
        ['x', 'Bootleg', '2010'],
        ['y', 'Promotion', '2001']
      ],
      2000,
      'y'
    ],
    [
      'no candidate has a date: the first',
      [
        ['a', 'Official', ''],
        ['b', 'Official', '']
      ],
      1999,
      'a'
    ],
    [
      'no album year: the first candidate',
      [
        ['boot', 'Bootleg', '1999'],
        ['a', 'Official', '2001'],
        ['b', 'Official', '1999']
      ],
      undefined,
      'a'
    ],
    [
      'an undated release loses to a dated one',
      [
        ['a', 'Official', ''],
        ['b', 'Official', '1950']
      ],
      2020,
      'b'
    ]
  ] as const)('%s', (_, releases, year, expected) => {
    expect(
      pickDefaultRelease(
        releases.map(([id, status, date]) => release(id, status, date)),
        year
      ).id
    ).toBe(expected);
  });

  test('an empty list is an error', () => {
    expect(() => pickDefaultRelease([], 1999)).toThrow();
  });
});

test('compareRecordings orders by disc, then position, as numbers', () => {
  const list = [
    recording('c', 2, 1, ''),
    recording('b', 1, '10', ''),
    recording('a', 1, '2', ''),
    recording('d', 10, 1, '')
  ];
  expect(list.sort(compareRecordings).map((r) => r.id)).toEqual(['a', 'b', 'c', 'd']);
});

describe('matchTracks', () => {
  const recordings = [
    recording('r1', 1, 1, 'Intro'),
    recording('r2', 1, 2, 'Vinter'),
    recording('r3', 1, 3, 'Vår'),
    recording('r4', 2, 1, 'Sommer')
  ];
  const local = (trackId: string, title: string | undefined, disk?: unknown, track?: unknown): TrackRecord =>
    ({ trackId, title, disk: { no: disk }, track: { no: track } }) as TrackRecord;

  test.each([
    ['disc and number win over a title found elsewhere', local('l', 'Vinter', 1, 3), 'r3', 'position'],
    ['numbers as text compare as numbers', local('l', 'x', '2', '01'), 'r4', 'position'],
    ['numbers that match nothing fall back to the title, any case', local('l', 'SOMMER', 3, 9), 'r4', 'title'],
    ['no disc number: matched by title', local('l', 'vår', undefined, 3), 'r3', 'title'],
    ['nothing matches', local('l', 'Høst', 5, 5), undefined, 'none'],
    ['no title and no numbers', local('l', undefined, null, null), undefined, 'none']
  ] as const)('%s', (_, track, expectedId, method) => {
    const [match] = matchTracks([track], recordings);
    expect(match).toMatchObject({ localTrackId: 'l', localTitle: track.title, matchMethod: method });
    expect(match.matched?.id).toBe(expectedId);
  });

  test('two local tracks of one title both take the first recording of that title', () => {
    const twice = [recording('a', 1, 1, 'Echo'), recording('b', 1, 2, 'Echo')];
    const matches = matchTracks([local('x', 'echo', 9, 9), local('y', 'Echo', 9, 8)], twice);
    expect(matches.map((m) => [m.localTrackId, m.matched?.id])).toEqual([
      ['x', 'a'],
      ['y', 'a']
    ]);
  });
});
