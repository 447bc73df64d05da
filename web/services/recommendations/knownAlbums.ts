// What a recommendation must not suggest: the seed album itself and the albums already in the
// library. An album is known by its MusicBrainz release group when it has one, else by its
// title and artist, compared without case, accents or punctuation.
import { db } from '$library/database';
import type { RecommendedAlbum, SeedAlbum } from './types';

/** A title or a name as compared: lower case, no accents, letters and digits only. */
export function comparable(text: unknown): string {
  return typeof text === 'string'
    ? text
        .normalize('NFKD')
        .replace(/\p{M}/gu, '')
        .toLowerCase()
        .replace(/[^\p{L}\p{N}]+/gu, '')
    : '';
}

const titleKey = (title: unknown, artist: unknown) => {
  const t = comparable(title);
  return t ? `${t}\u0000${comparable(artist)}` : '';
};

export interface KnownAlbums {
  releaseGroups: Set<string>;
  titles: Set<string>;
}

function noteAlbum(known: KnownAlbums, album: Record<string, unknown>): void {
  if (typeof album.musicbrainz_releasegroupid === 'string' && album.musicbrainz_releasegroupid)
    known.releaseGroups.add(album.musicbrainz_releasegroupid);
  const key = titleKey(album.title, album.albumartist ?? album.artist);
  if (key) known.titles.add(key);
}

/** The seed and every album of the library, read once per build. */
export async function knownAlbums(seed: SeedAlbum): Promise<KnownAlbums> {
  const known: KnownAlbums = { releaseGroups: new Set(), titles: new Set() };
  noteAlbum(known, seed);
  await db.albums.each((album) => noteAlbum(known, album as unknown as Record<string, unknown>));
  return known;
}

/** The suggestions that are neither the seed nor an album of the library, in their order. */
export function leaveOutKnown<T extends Pick<RecommendedAlbum, 'mbid' | 'title' | 'artist'>>(
  suggestions: T[],
  known: KnownAlbums
): T[] {
  return suggestions.filter((s) => !known.releaseGroups.has(s.mbid) && !known.titles.has(titleKey(s.title, s.artist)));
}
