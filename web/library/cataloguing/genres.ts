// The genre vocabulary: ten top genres, the genre words that file under them, and the generic
// words that never become styles.

export const TOP_GENRES = [
  'classical',
  'rock',
  'pop',
  'electronic',
  'jazz-blues',
  'hip-hop-rnb',
  'folk-world',
  'stage-screen',
  'childrens-religious',
  'non-music'
] as const;
export type TopGenre = (typeof TOP_GENRES)[number];

const WORDS_BY_GENRE: Record<TopGenre, string[]> = {
  classical: [
    'classical',
    'classica',
    'opera',
    'chamber',
    'orchestral',
    'symphony',
    'concerto',
    'baroque',
    'renaissance',
    'romantic',
    'contemporary classical',
    'choral',
    'lieder'
  ],
  rock: [
    'rock',
    'alternative',
    'indie',
    'punk',
    'metal',
    'heavy metal',
    'hard rock',
    'classic rock',
    'progressive rock',
    'prog',
    'post-rock',
    'grunge',
    'emo',
    'hardcore',
    'alternative rock',
    'indie rock',
    'new wave',
    'post-punk',
    'gothic',
    'psychedelic',
    'krautrock',
    'shoegaze',
    'noise',
    'stoner'
  ],
  pop: ['pop', 'k-pop', 'j-pop', 'easy listening', 'adult contemporary', 'chanson'],
  electronic: [
    'electronic',
    'elettronica',
    'techno',
    'house',
    'trance',
    'drum and bass',
    'drum & bass',
    'dnb',
    'ambient',
    'idm',
    'electronica',
    'dubstep',
    'edm',
    'dance',
    'disco',
    'electro',
    'industrial',
    'acid',
    'garage',
    'jungle',
    'breakbeat',
    'minimal',
    'dj mix',
    'club',
    'synthpop',
    'new age'
  ],
  'jazz-blues': ['jazz', 'blues', 'swing', 'bebop', 'fusion', 'acid jazz', 'bossa nova'],
  'hip-hop-rnb': [
    'hip-hop',
    'hip hop',
    'rap',
    'r&b',
    'rnb',
    'rhythm and blues',
    'soul',
    'funk',
    'neo soul',
    'trap',
    'grime'
  ],
  'folk-world': [
    'folk',
    'world',
    'country',
    'reggae',
    'latin',
    'african',
    'afrobeat',
    'cumbia',
    'tango',
    'flamenco',
    'celtic',
    'traditional',
    'bluegrass',
    'americana',
    'roots',
    'ska',
    'dub'
  ],
  'stage-screen': ['soundtrack', 'score', 'musical', 'theatre', 'stage & screen', 'film score', 'video game', 'anime'],
  'childrens-religious': ["children's", 'children', 'religious', 'gospel', 'christian', 'spiritual'],
  'non-music': ['spoken word', 'comedy', 'audiobook', 'speech', 'interview', 'podcast']
};

/** Lower-case genre word to its top genre. */
export const GENRE_MAP: ReadonlyMap<string, TopGenre> = new Map(
  Object.entries(WORDS_BY_GENRE).flatMap(([genre, words]) => words.map((word) => [word, genre as TopGenre] as const))
);

export const GENERIC_GENRES: ReadonlySet<string> = new Set([
  'classical',
  'electronic',
  'rock',
  'pop',
  'jazz',
  'blues',
  'hip-hop',
  'hip hop',
  'r&b',
  'rnb',
  'rap',
  'folk',
  'world',
  'soundtrack',
  'stage & screen',
  "children's",
  'religious',
  'spoken word',
  'non-music'
]);
export { GENERIC_GENRES as GENRE_WORDS };

type GenreValue = string | readonly string[] | undefined | null;

function genreList(value: GenreValue): string[] {
  if (value === undefined || value === null || value === '') return [];
  if (typeof value === 'string') return [value];
  return value.filter((entry) => typeof entry === 'string' && entry !== '');
}

export function topGenre(value: GenreValue): TopGenre | undefined {
  if (typeof value === 'string' && (TOP_GENRES as readonly string[]).includes(value)) return value as TopGenre;
  for (const entry of genreList(value)) {
    const genre = GENRE_MAP.get(entry.toLowerCase());
    if (genre) return genre;
  }
  return undefined;
}

export function genreStyles(value: GenreValue): string[] {
  return genreList(value).filter((entry) => !GENERIC_GENRES.has(entry.toLowerCase()));
}

export interface NamedCount {
  name: string;
  count: number;
}

export function genresFromMusicBrainz({ genres, tags }: { genres: NamedCount[]; tags: NamedCount[] }): {
  genre?: TopGenre;
  styles: string[];
} {
  for (const list of [genres, tags]) {
    const names = [...list].sort((a, b) => b.count - a.count).map((entry) => entry.name);
    const genre = topGenre(names);
    if (genre) return { genre, styles: genreStyles(names) };
  }
  return { styles: [] };
}
