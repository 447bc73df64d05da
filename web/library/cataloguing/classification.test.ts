import { describe, expect, it } from 'vitest';
import { classifyAlbum } from './classification';
import { albumYear } from './albumYear';
import { genresFromMusicBrainz, genreStyles, GENRE_MAP, topGenre } from './genres';

describe('classifyAlbum', () => {
  const cases: [string, Parameters<typeof classifyAlbum>[0], Partial<ReturnType<typeof classifyAlbum>>][] = [
    [
      'defaults without tags',
      { sampleTrack: {} },
      { format: 'lp', type: 'studio', types: ['studio'], status: 'official' }
    ],
    [
      'only the first releasetype entry is read',
      { sampleTrack: { releasetype: ['album', 'live'] } },
      { format: 'lp', type: 'studio' }
    ],
    [
      'a joined releasetype text is searched for words',
      { sampleTrack: { releasetype: 'album; live' } },
      { format: 'lp', type: 'live', types: ['live'] }
    ],
    [
      'compilation tag',
      { sampleTrack: { releasetype: ['compilation'] } },
      { format: 'lp', type: 'compilation', types: ['compilation'] }
    ],
    ['EP tag', { sampleTrack: { releasetype: ['EP'] } }, { format: 'ep', type: 'studio' }],
    [
      'secondary types by priority, not list order',
      { sampleTrack: {}, mbReleaseGroup: { 'secondary-types': ['Compilation', 'Live'] } },
      { types: ['compilation', 'live'], type: 'live' }
    ],
    [
      'audio drama is a rock opera',
      { sampleTrack: {}, mbReleaseGroup: { 'secondary-types': ['Audio drama'] } },
      { types: ['rock-opera'], type: 'rock-opera' }
    ],
    [
      'greatest hits from tags alone is no collection',
      { sampleTrack: { album: 'Greatest Hits', albumartist: 'X' } },
      { type: 'studio' }
    ],
    [
      'greatest hits release with an album artist is a collection',
      { sampleTrack: { albumartist: 'X' }, mbRelease: { title: 'The Greatest Hits' } },
      { types: ['collection'], type: 'collection' }
    ],
    [
      'box packaging wins over the primary type',
      { sampleTrack: {}, mbReleaseGroup: { 'primary-type': 'Album' }, mbRelease: { packaging: 'Box' } },
      { format: 'box-set' }
    ],
    [
      'unknown primary type falls back to the tag',
      { sampleTrack: { releasetype: ['single'] }, mbReleaseGroup: { 'primary-type': 'Weird' } },
      { format: 'single' }
    ],
    ['media of the first medium', { sampleTrack: {}, mbRelease: { media: [{ format: 'CD' }] } }, { media: 'optical' }],
    [
      'sized vinyl is no media kind',
      { sampleTrack: {}, mbRelease: { media: [{ format: '12" Vinyl' }] } },
      { media: undefined }
    ],
    [
      'release status from the release',
      { sampleTrack: { releasestatus: 'bootleg' }, mbRelease: { status: 'Promotion' } },
      { status: 'promo' }
    ],
    ['release status from the tag', { sampleTrack: { releasestatus: 'Bootleg' } }, { status: 'bootleg' }],
    ['unknown status is official', { sampleTrack: { releasestatus: 'whatever' } }, { status: 'official' }],
    ['edition from the title', { sampleTrack: { album: 'Songs (Deluxe Remastered)' } }, { edition: 'remaster' }],
    [
      'a releasetype that is no text is dropped silently',
      { sampleTrack: { releasetype: [42] } },
      { format: 'lp', type: 'studio' }
    ]
  ];
  it.each(cases)('%s', (_name, input, expected) => {
    const result = classifyAlbum(input);
    for (const [field, value] of Object.entries(expected)) expect(result[field as keyof typeof result]).toEqual(value);
  });

  it('collects credits without repeats and without the album artist among performers', () => {
    const tracks = [
      { composer: ['Bach', 'Händel'], performer: ['Band', 'Guest'], conductor: 'Karl' },
      { composer: 'Bach', performer: ['Guest', ''], conductor: ['Karl', 'Otto'] }
    ];
    expect(classifyAlbum({ sampleTrack: { albumartist: 'Band' }, allTracks: tracks })).toMatchObject({
      composers: ['Bach', 'Händel'],
      conductors: ['Karl', 'Otto'],
      performers: ['Guest']
    });
  });
});

describe('albumYear', () => {
  const year = new Date().getFullYear();
  it.each([
    [{ year: 1999 }, 1999],
    [{ year: '2001' }, 2001],
    [{ date: '0599-05-01' }, 599],
    [{ year: 0, date: '1987-03' }, 1987],
    [{ date: '2004-W10-3' }, 2004],
    [{ date: '1977-06-01T10:00:00+02:00' }, 1977]
  ])('%j gives %i', (record, expected) => expect(albumYear(record)).toBe(expected));

  it.each([
    [{ year: 599 }, RangeError, `Year out of valid range (600-${year}): 599`],
    [{ year: year + 1 }, RangeError, `Year out of valid range (600-${year}): ${year + 1}`],
    [{}, TypeError, 'Expected a year or ISO date, received undefined'],
    [{ year: 1999.5 }, TypeError, 'Expected a year or ISO date, received number'],
    [{ date: true }, TypeError, 'Expected a year or ISO date, received boolean'],
    [{ date: 'spring 99' }, RangeError, 'Invalid ISO date: spring 99'],
    [{ date: `${year + 2}-01-01` }, RangeError, `Future year not allowed: ${year + 2}`]
  ])('%j fails', (record, type, message) => {
    expect(() => albumYear(record)).toThrow(type);
    expect(() => albumYear(record)).toThrow(message);
  });
});

describe('genre vocabulary', () => {
  it('holds 124 words, none of them a top-genre identifier', () => {
    expect(GENRE_MAP.size).toBe(124);
    expect(GENRE_MAP.has('jazz-blues')).toBe(false);
  });
  it.each([
    [['Progressive Metal', 'Rock'], 'rock'],
    ['Drum & Bass', 'electronic'],
    ['jazz-blues', 'jazz-blues'],
    [['jazz-blues'], undefined],
    [[], undefined],
    [undefined, undefined]
  ])('topGenre(%j) is %s', (value, expected) => expect(topGenre(value as string[])).toBe(expected));

  it('keeps non-generic words as styles with their case and repeats', () => {
    expect(genreStyles(['Rock', 'Shoegaze', 'rock'])).toEqual(['Shoegaze']);
    expect(genreStyles(['Shoegaze', 'Post-Punk', 'Shoegaze'])).toEqual(['Shoegaze', 'Post-Punk', 'Shoegaze']);
  });

  it('falls back from MusicBrainz genres to tags, sorted by count', () => {
    expect(
      genresFromMusicBrainz({
        genres: [],
        tags: [
          { name: 'post-punk', count: 3 },
          { name: 'british', count: 5 }
        ]
      })
    ).toEqual({
      genre: 'rock',
      styles: ['british', 'post-punk']
    });
    expect(genresFromMusicBrainz({ genres: [{ name: 'odd', count: 1 }], tags: [] })).toEqual({ styles: [] });
  });
});
