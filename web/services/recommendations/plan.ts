// Planning the MusicBrainz searches of a build from the seed's genre, year and release country,
// and the prompt that asks the endpoint for further searches. Genre and artist go into the
// queries quoted and escaped, so album tags cannot change what a search means.
import { escapeSearchValue } from '../musicbrainz/client';
import type { RecommendationQuery, SeedAlbum, SeedItem } from './types';

export const INCOMPLETE_SEED = 'Incomplete album metadata for recommendation';

export const countryTagWords: Readonly<Record<string, readonly string[]>> = {
  GB: ['british', 'uk', 'english'],
  US: ['american', 'usa', 'us'],
  FR: ['french'],
  DE: ['german'],
  IT: ['italian'],
  JP: ['japanese']
};

const present = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';
const quoted = (value: string) => `"${escapeSearchValue(value)}"`;

/** The seed's year as a whole number: the leading digits of its text; none for 0 or no digits. */
export function seedYear(year: SeedAlbum['year']): number | undefined {
  const digits = /^\d+/.exec(String(year ?? '').trim())?.[0];
  const value = digits === undefined ? 0 : Number.parseInt(digits, 10);
  return value > 0 ? value : undefined;
}

/** "AND (tag:"w1" OR tag:"w2")", or "" for a country without words. */
export function countryTagClause(country: string): string {
  const words = Object.hasOwn(countryTagWords, country) ? countryTagWords[country] : [];
  return words.length === 0 ? '' : `AND (${words.map((word) => `tag:"${word}"`).join(' OR ')})`;
}

export interface SeedFacts {
  seedItem: SeedItem;
  albumartist: string;
  genre?: string;
  year?: number;
  country?: string;
}

/** The seed's facts; fails when the title, the album artist or the identifier is missing. */
export function seedFacts(album: SeedAlbum): SeedFacts {
  const { albumId, title, albumartist } = album;
  if (!present(albumId) || !present(title) || !present(albumartist)) throw new Error(INCOMPLETE_SEED);
  return {
    seedItem: { id: albumId, type: 'album', label: `${title} by ${albumartist}` },
    albumartist,
    genre: present(album.genre) ? album.genre : undefined,
    year: seedYear(album.year),
    country: present(album.releasecountry) ? album.releasecountry : undefined
  };
}

const exclusion = (facts: SeedFacts) => `AND NOT artistname:${quoted(facts.albumartist)}`;

/** The period (or genre) and the regional search, each when its condition holds. */
export function discoveryQueries(facts: SeedFacts): RecommendationQuery[] {
  if (!facts.genre) return [];
  const tag = `tag:${quoted(facts.genre)}`;
  const x = exclusion(facts);
  const queries: RecommendationQuery[] = [];
  if (facts.year !== undefined) {
    const range = `firstreleasedate:[${facts.year - 2} TO ${facts.year + 2}]`;
    queries.push({ label: 'discovery-period', query: `${tag} AND ${range} ${x}` });
  } else {
    queries.push({ label: 'discovery-genre', query: `${tag} ${x}` });
  }
  if (facts.country)
    queries.push({ label: 'discovery-regional', query: `${tag} ${countryTagClause(facts.country)} ${x}` });
  return queries;
}

/** The search made when the endpoint writes none: well-regarded albums of the genre. */
export function classicQuery(facts: SeedFacts): RecommendationQuery | undefined {
  if (!facts.genre) return undefined;
  const query = `tag:${quoted(facts.genre)} AND (tag:classic OR tag:essential OR tag:masterpiece) ${exclusion(facts)}`;
  return { label: 'discovery-classic', query };
}

export function similarAlbumsPrompt(album: SeedAlbum, facts: SeedFacts): string {
  const released = facts.year !== undefined ? `, released ${String(album.year).trim()}` : '';
  const genre = facts.genre ? ` (genre: ${facts.genre})` : '';
  return [
    `Find albums similar to "${album.title}" by ${facts.albumartist}${released}${genre}.`,
    'Return a JSON array of 3-5 MusicBrainz release-group search queries ',
    'as objects with "url" and "query" fields.',
    'Use Lucene syntax, e.g. tag:jazz AND firstreleasedate:[1955+TO+1965].',
    'Only return the JSON array, no explanation.'
  ].join('\n');
}
