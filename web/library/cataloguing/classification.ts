// Album classification: format, media, release status, edition, types and the main type, and
// the credits, from the album's sample track and, when the enrichment has them, a MusicBrainz
// release group and release. Each facet is one step of a flow: a step that fails changes nothing.

import { flowSync, type State } from '$shell/composition';

export const RELEASE_FORMATS: Readonly<Record<string, string>> = {
  album: 'lp',
  single: 'single',
  ep: 'ep',
  broadcast: 'broadcast',
  other: 'other'
};
export const MEDIA_KINDS: Readonly<Record<string, string>> = {
  Vinyl: 'vinyl',
  CD: 'optical',
  SACD: 'optical',
  DVD: 'optical',
  Cassette: 'tape',
  DAT: 'tape'
};
export const SECONDARY_TYPES: Readonly<Record<string, string>> = {
  Compilation: 'compilation',
  Live: 'live',
  Soundtrack: 'soundtrack',
  'DJ-mix': 'dj-mix',
  Remix: 'remix-album',
  'Audio drama': 'rock-opera',
  Spokenword: 'audiobook',
  Audiobook: 'audiobook',
  Interview: 'interview',
  Demo: 'demo'
};
export const RELEASE_TYPE_WORDS: readonly (readonly [string, string])[] = [
  ['compilation', 'compilation'],
  ['live', 'live'],
  ['soundtrack', 'soundtrack'],
  ['dj-mix', 'dj-mix'],
  ['remix', 'remix-album'],
  ['audio drama', 'rock-opera'],
  ['spokenword', 'audiobook'],
  ['audiobook', 'audiobook'],
  ['interview', 'interview'],
  ['demo', 'demo']
];
export const TYPE_PRIORITY = [
  'live',
  'compilation',
  'collection',
  'soundtrack',
  'dj-mix',
  'remix-album',
  'rock-opera',
  'audiobook',
  'interview',
  'demo'
] as const;
export const RELEASE_STATUSES: Readonly<Record<string, string>> = {
  official: 'official',
  bootleg: 'bootleg',
  promotion: 'promo'
};
export const EDITION_PATTERNS: readonly (readonly [RegExp, string])[] = [
  [/remaster/i, 'remaster'],
  [/reissue/i, 'reissue'],
  [/deluxe|limited/i, 'limited']
];
const COLLECTION_WORDS = /best of|greatest hits|anthology/i;

export interface Classification {
  format: string;
  type: string;
  types: string[];
  status: string;
  edition?: string;
  media?: string;
  composers: string[];
  conductors: string[];
  performers: string[];
}

type Sample = Record<string, unknown>;
type MbRecord = Record<string, unknown> | undefined | null;

const own = (table: Readonly<Record<string, string>>, key: string) =>
  Object.hasOwn(table, key) ? table[key] : undefined;

/** The first entry of a list, a text itself; anything else fails the step. */
function firstText(value: unknown): string | undefined {
  const first = Array.isArray(value) ? value[0] : value;
  if (first === undefined || first === null) return undefined;
  if (typeof first !== 'string') throw new TypeError(`expected a text, got ${typeof first}`);
  return first;
}

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);

function albumFormat(sample: Sample, group: MbRecord, release: MbRecord): string | undefined {
  if (release?.packaging === 'Box') return 'box-set';
  const primary = text(group?.['primary-type']);
  const fromGroup = primary === undefined ? undefined : own(RELEASE_FORMATS, primary.toLowerCase());
  if (fromGroup !== undefined) return fromGroup;
  const releaseType = firstText(sample.releasetype);
  return releaseType === undefined ? undefined : own(RELEASE_FORMATS, releaseType.toLowerCase());
}

function albumMedia(release: MbRecord): string | undefined {
  const media = release?.media;
  const first = Array.isArray(media) ? (media[0] as Record<string, unknown> | undefined) : undefined;
  const format = text(first?.format);
  return format === undefined ? undefined : own(MEDIA_KINDS, format);
}

function albumStatus(sample: Sample, release: MbRecord): string {
  const releaseStatus = text(release?.status);
  if (release && releaseStatus) return own(RELEASE_STATUSES, releaseStatus.toLowerCase()) ?? 'official';
  const tagStatus = text(sample.releasestatus);
  return (tagStatus && own(RELEASE_STATUSES, tagStatus.toLowerCase())) || 'official';
}

function albumEdition(sample: Sample, group: MbRecord, release: MbRecord): string | undefined {
  const title = [release?.title, group?.title, sample.album].find((value) => typeof value === 'string') as
    string | undefined;
  if (title === undefined) return undefined;
  return EDITION_PATTERNS.find(([pattern]) => pattern.test(title))?.[1];
}

function albumTypes(sample: Sample, group: MbRecord, release: MbRecord): string[] {
  const secondary = Array.isArray(group?.['secondary-types']) ? (group['secondary-types'] as unknown[]) : [];
  const fromGroup = [
    ...new Set(secondary.map((type) => own(SECONDARY_TYPES, String(type))).filter((t): t is string => !!t))
  ];
  if (fromGroup.length > 0) return fromGroup;
  const releaseType = firstText(sample.releasetype)?.toLowerCase() ?? '';
  const types = RELEASE_TYPE_WORDS.filter(([word]) => releaseType.includes(word)).map(([, type]) => type);
  const mbTitle = text(release?.title) ?? text(group?.title) ?? '';
  if (text(sample.albumartist) && COLLECTION_WORDS.test(mbTitle)) types.push('collection');
  return [...new Set(types)];
}

function primaryAlbumType(types: string[]): string {
  if (types.length === 0) return 'studio';
  return TYPE_PRIORITY.find((type) => types.includes(type)) ?? types[0];
}

function names(tracks: Sample[], field: string, drop?: unknown): string[] {
  const found: string[] = [];
  for (const track of tracks) {
    const value = track[field];
    for (const name of Array.isArray(value) ? value : [value]) {
      if (name === undefined || name === null || name === '' || name === drop) continue;
      if (!found.includes(name as string)) found.push(name as string);
    }
  }
  return found;
}

export function albumCredits(sample: Sample, allTracks: Sample[]) {
  return {
    composers: names(allTracks, 'composer'),
    conductors: names(allTracks, 'conductor'),
    performers: names(allTracks, 'performer', sample.albumartist)
  };
}

export function classifyAlbum({
  sampleTrack,
  allTracks = [],
  mbReleaseGroup,
  mbRelease
}: {
  sampleTrack: Sample;
  allTracks?: Sample[];
  mbReleaseGroup?: MbRecord;
  mbRelease?: MbRecord;
}): Classification {
  const set = (field: string, value: unknown): State => (value === undefined ? {} : { [field]: value });
  const flow = flowSync([
    function albumFormatStep() {
      return set('format', albumFormat(sampleTrack, mbReleaseGroup, mbRelease));
    },
    function albumMediaStep() {
      return set('media', albumMedia(mbRelease));
    },
    function albumStatusStep() {
      return { status: albumStatus(sampleTrack, mbRelease) };
    },
    function albumEditionStep() {
      return set('edition', albumEdition(sampleTrack, mbReleaseGroup, mbRelease));
    },
    function albumTypesStep() {
      const types = albumTypes(sampleTrack, mbReleaseGroup, mbRelease);
      return { type: primaryAlbumType(types), types: types.length > 0 ? types : ['studio'] };
    }
  ]);
  const { value } = flow({ format: 'lp', type: 'studio', types: ['studio'], status: 'official' });
  return { ...(value as unknown as Classification), ...albumCredits(sampleTrack, allTracks) };
}
