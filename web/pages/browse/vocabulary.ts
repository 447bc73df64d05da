// The browse vocabulary: the four sections, their tiles and link entries, and the section each
// album category belongs to (for back links). Tile names are read from the text table on every
// call, so a caller inside a reactive context follows the language.
import { resolve } from '$app/paths';
import type { ResolvedPathname } from '$app/types';
import { translations } from '$shell/translations.svelte';
import { listLibraries } from '$library/registry.svelte';
import { TOP_GENRES } from '$library/cataloguing/genres';

export const BROWSE_SECTION_IDS = ['personal', 'organize', 'format', 'genre'] as const;
export type BrowseSectionId = (typeof BROWSE_SECTION_IDS)[number];

export function isBrowseSection(value: string): value is BrowseSectionId {
  return (BROWSE_SECTION_IDS as readonly string[]).includes(value);
}

/** A tile of a browse page, or a link entry under the tiles. */
export interface BrowseTile {
  name: string;
  color: string;
  path: ResolvedPathname;
  subtitle?: string;
  disabled?: boolean;
  testId?: string;
}

export interface BrowseSection {
  id: BrowseSectionId;
  name: string;
  primary: BrowseTile[];
  secondary: BrowseTile[];
}

// Gradients are whole class names so that the style build finds them in this file.
const GRADIENT = 'bg-linear-to-br';

export const BROWSE_CATEGORY_PARENTS: Readonly<Record<BrowseSectionId, readonly string[]>> = Object.freeze({
  personal: ['offline', 'liked', 'listen-later', 'recommended', 'latest-albums'],
  organize: ['missing-mbid', 'duplicates', 'folder-duplicates', 'sync-failed', 'incomplete-lps', 'missing-sources'],
  format: [
    'lps',
    'eps',
    'box-sets',
    'vinyl',
    'studio',
    'live',
    'compilations',
    'collections',
    'soundtracks',
    'dj-mixes',
    'remix-albums',
    'rock-operas',
    'audiobooks',
    'interviews',
    'demos'
  ],
  genre: TOP_GENRES
});

function parentOf(category: string): BrowseSectionId | undefined {
  return BROWSE_SECTION_IDS.find((section) => BROWSE_CATEGORY_PARENTS[section].includes(category));
}

/** The section page a category belongs to; throws for a key outside the parents table. */
export function browseParentPath(category: string): ResolvedPathname {
  const parent = parentOf(category);
  if (!parent) throw new Error(`CRITICAL | Unknown browse category parent | ${category}`);
  return resolve(`/app/browse/${parent}`);
}

/** Where a category page leads back to: its section, else the browse overview. */
export function categoryBackPath(category: string): ResolvedPathname {
  const parent = parentOf(category);
  return parent ? resolve(`/app/browse/${parent}`) : resolve('/app/browse');
}

/** The four overview tiles, one per section, in section order. */
export function browseSections(): BrowseTile[] {
  const names = translations().browse.sections;
  return [
    { name: names.personal, color: `${GRADIENT} from-blue-500 to-cyan-700`, path: resolve('/app/browse/personal') },
    { name: names.organize, color: `${GRADIENT} from-orange-500 to-red-700`, path: resolve('/app/browse/organize') },
    { name: names.format, color: `${GRADIENT} from-emerald-500 to-teal-700`, path: resolve('/app/browse/format') },
    { name: names.genre, color: `${GRADIENT} from-fuchsia-500 to-violet-700`, path: resolve('/app/browse/genre') }
  ];
}

const tile = (name: string, color: string, key: string): BrowseTile => ({
  name,
  color: `${GRADIENT} ${color}`,
  path: resolve(`/app/browse/${key}`)
});

function personalSection(): BrowseSection {
  const t = translations().browse;
  return {
    id: 'personal',
    name: t.sections.personal,
    primary: [
      tile(t.groups.offline, 'from-blue-500 to-indigo-600', 'offline'),
      tile(t.groups.liked, 'from-rose-500 to-pink-600', 'liked'),
      tile(t.groups.listen_later, 'from-emerald-500 to-teal-600', 'listen-later'),
      tile(t.groups.latest_added, 'from-cyan-500 to-blue-700', 'latest-albums'),
      {
        ...tile(t.groups.playlist, 'from-slate-400 to-gray-500', 'playlist'),
        disabled: true,
        subtitle: t.groups.coming_soon
      }
    ],
    secondary: listLibraries({ disabled: false }).map((library) => ({
      name: library.friendlyName ?? library.libraryId,
      color: '',
      testId: `library-${library.libraryId}`,
      path: resolve(`/app/browse/library/${library.libraryId}`)
    }))
  };
}

function organizeSection(): BrowseSection {
  const t = translations().browse;
  return {
    id: 'organize',
    name: t.sections.organize,
    primary: [
      tile(t.groups.missing_mbid, 'from-amber-500 to-orange-600', 'missing-mbid'),
      tile(t.groups.duplicates, 'from-yellow-500 to-amber-600', 'duplicates'),
      tile(t.groups.folder_duplicates, 'from-amber-600 to-orange-700', 'folder-duplicates'),
      tile(t.groups.incomplete_lps, 'from-violet-500 to-purple-600', 'incomplete-lps'),
      tile(t.groups.sync_failed, 'from-red-500 to-rose-600', 'sync-failed'),
      tile(t.groups.missing_sources, 'from-red-700 to-rose-900', 'missing-sources')
    ],
    secondary: []
  };
}

function formatSection(): BrowseSection {
  const t = translations().browse;
  const types = t.types;
  const byType: [string, string][] = [
    [types.studio, 'studio'],
    [types.live, 'live'],
    [types.compilations, 'compilations'],
    [types.collections, 'collections'],
    [types.soundtracks, 'soundtracks'],
    [types.dj_mixes, 'dj-mixes'],
    [types.remix_albums, 'remix-albums'],
    [types.rock_operas, 'rock-operas'],
    [types.audiobooks, 'audiobooks'],
    [types.interviews, 'interviews'],
    [types.demos, 'demos']
  ];
  return {
    id: 'format',
    name: t.sections.format,
    primary: [
      tile(t.formats.lps, 'from-slate-500 to-gray-700', 'lps'),
      tile(t.formats.eps, 'from-zinc-500 to-stone-600', 'eps'),
      tile(t.formats.box_sets, 'from-teal-500 to-cyan-700', 'box-sets'),
      tile(t.formats.vinyl, 'from-zinc-700 to-neutral-950', 'vinyl')
    ],
    secondary: byType.map(([name, key]) => ({ name, color: '', path: resolve(`/app/browse/${key}`) }))
  };
}

function genreSection(): BrowseSection {
  const t = translations().browse;
  const g = t.genres;
  return {
    id: 'genre',
    name: t.sections.genre,
    primary: [
      tile(g.classical, 'from-stone-400 to-stone-600', 'classical'),
      tile(g.rock, 'from-red-600 to-rose-800', 'rock'),
      tile(g.pop, 'from-pink-400 to-fuchsia-600', 'pop'),
      tile(g.electronic, 'from-cyan-500 to-blue-700', 'electronic'),
      tile(g.jazz_blues, 'from-yellow-600 to-amber-800', 'jazz-blues'),
      tile(g.hip_hop_rnb, 'from-violet-500 to-purple-700', 'hip-hop-rnb'),
      tile(g.folk_world, 'from-lime-600 to-green-800', 'folk-world'),
      tile(g.stage_screen, 'from-orange-500 to-red-700', 'stage-screen'),
      tile(g.childrens_religious, 'from-sky-400 to-indigo-600', 'childrens-religious'),
      tile(g.non_music, 'from-neutral-500 to-neutral-700', 'non-music')
    ],
    secondary: []
  };
}

const SECTIONS: Record<BrowseSectionId, () => BrowseSection> = {
  personal: personalSection,
  organize: organizeSection,
  format: formatSection,
  genre: genreSection
};

/** The section record of a section name; nothing for any other text. */
export function browseSection(name: string): BrowseSection | undefined {
  return isBrowseSection(name) ? SECTIONS[name]() : undefined;
}

/** Test identifier of a link entry: "category-" + its own identifier, else its path's last segment. */
export function entryTestId(entry: BrowseTile): string {
  return `category-${entry.testId ?? entry.path.split('/').filter(Boolean).pop() ?? ''}`;
}
