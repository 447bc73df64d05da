// The records of album recommendations: the seed, the planned searches, the suggestions and the
// stored row of the `recommendations` table.

export interface SeedItem {
  id: string;
  type: 'album';
  label: string;
}

export type QueryLabel =
  'discovery-period' | 'discovery-genre' | 'discovery-regional' | 'discovery-classic' | 'llm-similar';

/** A MusicBrainz search; one written by the endpoint keeps every other field it came with. */
export interface RecommendationQuery {
  label: QueryLabel;
  query: string;
  [field: string]: unknown;
}

export interface RecommendedAlbum {
  mbid: string;
  title: string;
  artist: string;
  year: string;
  origins: string[];
}

export interface RecommendationRecord {
  id: number;
  date: string;
  seedItemId: string;
  seedItemType: 'album';
  seedItem: SeedItem;
  mbQueries: RecommendationQuery[];
  /** Ranked locally: unique `mbid`s. Ranked by the endpoint: what it answered, checked for shape only. */
  finalList: RecommendedAlbum[];
  strategy: 'three-queries-local-mix';
  status: 'completed';
  updatedAt?: string;
}

/** The album fields a build reads. */
export interface SeedAlbum {
  albumId?: string;
  title?: string;
  albumartist?: string;
  year?: number | string;
  genre?: string;
  releasecountry?: string;
  [field: string]: unknown;
}
