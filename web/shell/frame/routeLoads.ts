// The loads, redirects and expected errors that belong to the route table. Route files call
// these and stay thin.
import { error, redirect } from '@sveltejs/kit';
import { getAlbum, listAlbumTracks, countAlbums, getArtistWithAlbums } from '$library/queries';
import { getLibrary, listLibraries } from '$library/registry.svelte';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '$library/records';
import { features } from '$shell/features.svelte';
import { buildConstants, appVersion, home, isBrowser, isMobile } from './buildConstants';

/** The root layout's data: version, home address and the build constants. */
export function rootLayoutData() {
  console.info('LAYOUT ROOT |', { appVersion, home });
  return { appVersion, home, ...buildConstants };
}

/** `/`: on to `home`, keeping the query text. */
export function rootRedirect(homePath: string, url: URL): never {
  redirect(302, `${homePath}${url.search}`);
}

export interface AlbumRouteData {
  album: AlbumRecord;
  tracks: (TrackRecord & { index: string })[];
}

export async function albumRouteLoad(albumId: string): Promise<AlbumRouteData> {
  const album = await getAlbum(albumId);
  if (!album) error(404, `Album not found: ${albumId}`);
  const tracks = await listAlbumTracks({ albumId });
  return { album, tracks: tracks.map((track) => ({ ...track, index: track.trackId })) };
}

export interface ArtistRouteData {
  artist: ArtistRecord | undefined;
  albums: (AlbumRecord & { index: string })[];
}

/** The artist (or nothing) and the albums that carry its identifier, by year. */
export async function artistRouteLoad(artistId: string): Promise<ArtistRouteData> {
  const { artist, albums } = await getArtistWithAlbums(artistId);
  return { artist, albums: albums.map((album) => ({ ...album, index: album.albumId })) };
}

/** Album pages of the manual match need the album to exist. */
export async function requireAlbum(albumId: string): Promise<{ album: AlbumRecord }> {
  const album = await getAlbum(albumId);
  if (!album) error(404, `Album not found: ${albumId}`);
  return { album };
}

/** `/app` and `/app/browse`: the welcome pages without any library, the libraries without albums. */
export async function libraryContentRedirect(): Promise<void> {
  if (listLibraries().length === 0) redirect(302, '/app/welcome');
  if ((await countAlbums()) === 0) redirect(302, '/app/libraries');
}

/** `/app/history` exists only while playback history is switched on. */
export function historyRedirect(): void {
  if (!features.playbackHistory.enabled) redirect(302, '/app');
}

/** `/app/welcome`: the welcome page of this build. */
export function welcomeRedirect(): never {
  redirect(302, isMobile ? '/app/welcome/mobile' : isBrowser ? '/app/welcome/browser' : '/app/welcome/desktop');
}

export const BROWSE_SECTION_IDS = ['personal', 'organize', 'format', 'genre'] as const;

/** The keys of every album category that a browse page can show. */
export const BROWSE_CATEGORY_KEYS: readonly string[] = Object.freeze([
  'offline', 'liked', 'listen-later', 'recommended', 'latest-albums',
  'missing-mbid', 'duplicates', 'folder-duplicates', 'sync-failed', 'incomplete-lps', 'missing-sources',
  'lps', 'eps', 'box-sets', 'vinyl', 'studio', 'live', 'compilations', 'collections', 'soundtracks', 'dj-mixes',
  'remix-albums', 'rock-operas', 'audiobooks', 'interviews', 'demos',
  'classical', 'rock', 'pop', 'electronic', 'jazz-blues', 'hip-hop-rnb', 'folk-world', 'stage-screen', 'childrens-religious', 'non-music'
]);

/** A section name or a category key; anything else is a 404. */
export function browseCategoryLoad(category: string): { category: string; isSection: boolean } {
  const isSection = (BROWSE_SECTION_IDS as readonly string[]).includes(category);
  if (!isSection && !BROWSE_CATEGORY_KEYS.includes(category)) error(404, `Unknown browse category: ${category}`);
  return { category, isSection };
}

/** The import page takes its peer's address from the query. */
export function importLoad(url: URL): { src: string | null } {
  return { src: url.searchParams.get('src') };
}

/** `/app/library/[libraryId]`: the library must be registered (the registry's error names the page). */
export function libraryRouteLoad(libraryId: string): { libraryId: string } {
  getLibrary(libraryId);
  return { libraryId };
}
