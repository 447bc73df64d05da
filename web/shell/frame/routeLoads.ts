// The loads, redirects and expected errors that belong to the route table. Route files call
// these and stay thin.
import { error, redirect } from '@sveltejs/kit';
import { getAlbum, listAlbumTracks, countAlbums, getArtistWithAlbums } from '$library/queries';
import { hasLibrary, listLibraries } from '$library/registry.svelte';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '$library/records';
import { features } from '$shell/features.svelte';
import { buildConstants, appVersion, home, isBrowser, isMobile } from './buildConstants';
import { isBrowseCategory } from './pages/browse/categoryQueries';
import { listRecentTracks, listRecentlyPlayedAlbums } from './pages/browse/recentlyPlayed';
import { isBrowseSection } from './pages/browse/vocabulary';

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

export interface BrowseOverviewData {
  recentAlbums: Awaited<ReturnType<typeof listRecentlyPlayedAlbums>>;
  recentTracks: Awaited<ReturnType<typeof listRecentTracks>>;
}

/** `/app/browse`: redirects as home does, then the albums and tracks played last. */
export async function browseOverviewLoad(): Promise<BrowseOverviewData> {
  await libraryContentRedirect();
  const [recentAlbums, recentTracks] = await Promise.all([listRecentlyPlayedAlbums(6), listRecentTracks(5)]);
  return { recentAlbums, recentTracks };
}

/** A section name or a category key; anything else is a 404. */
export function browseCategoryLoad(category: string): { category: string; isSection: boolean } {
  const isSection = isBrowseSection(category);
  if (!isSection && !isBrowseCategory(category)) error(404, `Unknown browse category: ${category}`);
  return { category, isSection };
}

/** The import page takes its peer's address from the query. */
export function importLoad(url: URL): { src: string | null } {
  return { src: url.searchParams.get('src') };
}

/**
 * `/app/library/[libraryId]`: an unknown library is a 404 in the registry's words, naming the page
 * asked for (during a client-side load the window still shows the previous address).
 */
export function libraryRouteLoad(libraryId: string, url: URL): { libraryId: string } {
  if (!hasLibrary(libraryId)) error(404, `CRITICAL | Library not found | id: ${libraryId} url: ${url.href}`);
  return { libraryId };
}
