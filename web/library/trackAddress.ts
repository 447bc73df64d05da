// The playable address of a track, decided at the moment it is needed from the renderer it is
// for, the offline copies and the stored availability flags of the track's library. It
// reads and never writes, and keeps no cache: each call sees the flags as they are.

import { offlineTrackHref, trackFileExists } from '$shell/appStorage';
import { db } from './database';
import { getLibrary, type LibraryRecord } from './registry.svelte';
import { encodeSharePath } from './sources/librarySources';
import { loggableAddress, smbProxy } from './sources/smbProxy.svelte';
import { MEDIA_SERVER_PORT } from './dlna/mediaServerSource';
import type { AlbumRecord, SourceType } from './records';

export const LOCAL_RENDERER_HREF = 'local';

/** What resolution reads of a track; every other field is copied to the result unread. */
export interface ResolvableTrack {
  trackId: string;
  title?: string;
  sourceRef?: string;
  href?: string;
  [field: string]: unknown;
}

type HrefBuilder = (
  track: ResolvableTrack,
  library: LibraryRecord,
  libraryId: string,
  rendererHref: string | undefined
) => string;

const isLocal = (rendererHref: string | undefined) => (rendererHref ?? LOCAL_RENDERER_HREF) === LOCAL_RENDERER_HREF;

/**
 * The offline copy's address when the computer's own player is selected, the track is recorded
 * as downloaded and its file is there; nothing otherwise. With no selection at all the local
 * player, the registry's fallback, is assumed.
 */
export async function resolveOfflineHref(
  track: ResolvableTrack,
  rendererHref: string | undefined
): Promise<string | undefined> {
  const local = isLocal(rendererHref);
  return (await offlineHrefsOf([track], (await readLibraryFor([track], { local, albums: false })).downloaded))[0];
}

interface LibraryReads {
  /** Whether each track is recorded as downloaded (offline downloads are recorded in the
   * `downloads` table by item identifier, the type not compared); all false unless asked. */
  downloaded: boolean[];
  /** The album of each track's stored record (not of the albumId the caller holds). */
  albums: (AlbumRecord | undefined)[];
}

// What resolution reads of the library for `tracks`, in their order, in one read transaction:
// the downloads and the tracks' records side by side, then their albums. Only the local player
// plays offline copies, so for a network renderer the downloads are not read.
async function readLibraryFor(
  tracks: readonly ResolvableTrack[],
  { local, albums: withAlbums = true }: { local: boolean; albums?: boolean }
): Promise<LibraryReads> {
  const none = { downloaded: tracks.map(() => false), albums: tracks.map(() => undefined) };
  if (tracks.length === 0 || (!local && !withAlbums)) return none;
  const ids = tracks.map((track) => track.trackId);
  const tables = [...(local ? [db.downloads] : []), ...(withAlbums ? [db.tracks, db.albums] : [])];
  return db.transaction('r', tables, async () => {
    const [downloads, records] = await Promise.all([
      local ? db.downloads.bulkGet(ids) : undefined,
      withAlbums ? db.tracks.bulkGet(ids) : undefined
    ]);
    const albumIds = [...new Set((records ?? []).flatMap((record) => (record?.albumId ? [record.albumId] : [])))];
    const albums = new Map(
      (albumIds.length > 0 ? await db.albums.bulkGet(albumIds) : []).flatMap((album) =>
        album ? [[album.albumId, album] as const] : []
      )
    );
    return {
      downloaded: downloads ? downloads.map((record) => record !== undefined) : none.downloaded,
      albums: records
        ? records.map((record) => (record?.albumId ? albums.get(record.albumId) : undefined))
        : none.albums
    };
  });
}

// The offline copies of `tracks` that are recorded as downloaded and whose files are there.
function offlineHrefsOf(tracks: readonly ResolvableTrack[], downloaded: boolean[]): Promise<(string | undefined)[]> {
  return Promise.all(
    tracks.map(async ({ trackId }, i) =>
      downloaded[i] && (await trackFileExists(trackId)) ? offlineTrackHref(trackId) : undefined
    )
  );
}

function unreachable(title: unknown, kind: string, lan: unknown, tailscale: unknown): Error {
  return new Error(
    `Cannot resolve track "${title}": ${kind} library is unreachable (LAN: ${lan}, Tailscale: ${tailscale})`
  );
}

export const HREF_RESOLVERS: Record<SourceType, HrefBuilder> = {
  // a network renderer cannot fetch a file of this computer: no address is given for it
  filesystem(track, library, _libraryId, rendererHref) {
    if (library.pathAvailable !== true) {
      throw new Error(`Cannot resolve track "${track.title}": Filesystem path is currently unavailable.`);
    }
    if (!isLocal(rendererHref))
      throw new Error(
        `Cannot play "${track.title}" on a network renderer: it is a file on this computer, which a network renderer cannot fetch. Choose the Local player for it.`
      );
    const href = `file://${track.sourceRef}`;
    console.info('RESOLVE HREF | FILESYSTEM |', track.title, href);
    return href;
  },

  // The proxy reaches the share through the host registered for the library, so the address is
  // the same whichever path is up.
  smb(track, library, libraryId) {
    if (library.lanAvailable !== true && library.tailscaleAvailable !== true) {
      throw unreachable(track.title, 'SMB', library.lanAvailable, library.tailscaleAvailable);
    }
    const href = `${smbProxy.baseUrl}/smb/${libraryId}/${encodeSharePath(track.sourceRef ?? '')}`;
    console.info('RESOLVE HREF | SMB |', track.title, loggableAddress(href));
    return href;
  },

  dlna(track, library) {
    const { title, sourceRef } = track;
    const lan = library.lanAvailable === true;
    const tailscale = library.tailscaleAvailable === true;
    if (lan) {
      const href = `http://${library.ip}:${MEDIA_SERVER_PORT}/MediaItems/${sourceRef}`;
      console.info('RESOLVE HREF | LAN |', { title, href });
      return href;
    }
    if (tailscale) {
      const href = `http://${library.tailscaleIp}:${MEDIA_SERVER_PORT}/MediaItems/${sourceRef}`;
      console.info('RESOLVE HREF | TAILSCALE |', { title, href });
      return href;
    }
    throw unreachable(title, 'DLNA', lan, tailscale);
  }
};

function withLibraryHref<T extends ResolvableTrack>(
  track: T,
  album: AlbumRecord | undefined,
  rendererHref: string | undefined
): T & { href: string } {
  if (!album) throw new Error(`Album not found for track: ${track.trackId}`);
  const libraryId = album.libraryId as string;
  const library = getLibrary(libraryId);
  const build = Object.hasOwn(HREF_RESOLVERS, library.type) ? HREF_RESOLVERS[library.type] : undefined;
  if (!build) throw new Error(`Unsupported library type: "${library.type}" for track: ${track.trackId}`);
  return { ...track, href: build(track, library, libraryId, rendererHref) };
}

/**
 * Each track with its playable `href` on the renderer `rendererHref` (the local player when
 * none), in their order: the offline copy on the local player, else the address of its album's
 * primary library; or the reason no address can be given. The library is read once for all of
 * them, in one transaction. A caller that holds the tracks' album as read with them (the album
 * page) gives it as `album`: when every track is of that album, its record serves and the
 * tracks' records are not read again (on a network renderer nothing is read then).
 */
export async function resolveTrackHrefs<T extends ResolvableTrack>(
  tracks: readonly T[],
  rendererHref: string | undefined,
  { album }: { album?: AlbumRecord } = {}
): Promise<PromiseSettledResult<T & { href: string }>[]> {
  const held = album !== undefined && tracks.every((track) => track.albumId === album.albumId);
  let offline: (string | undefined)[];
  let albums: (AlbumRecord | undefined)[];
  try {
    const reads = await readLibraryFor(tracks, { local: isLocal(rendererHref), albums: !held });
    offline = await offlineHrefsOf(tracks, reads.downloaded);
    albums = held ? tracks.map(() => album) : reads.albums;
  } catch (reason) {
    // a failed read gives no track an address
    return tracks.map(() => ({ status: 'rejected', reason }));
  }
  return tracks.map((track, i): PromiseSettledResult<T & { href: string }> => {
    const href = offline[i];
    if (href !== undefined) {
      console.info('RESOLVE HREF | OFFLINE |', track.title, href);
      return { status: 'fulfilled', value: { ...track, href } };
    }
    try {
      return { status: 'fulfilled', value: withLibraryHref(track, albums[i], rendererHref) };
    } catch (reason) {
      return { status: 'rejected', reason };
    }
  });
}

/**
 * The track with its playable `href` on the renderer `rendererHref` (the local player when
 * none): the offline copy on the local player, else the address of its album's primary library.
 * Fails with a message naming why no address can be given.
 */
export async function resolveTrackHref<T extends ResolvableTrack>(
  track: T,
  rendererHref: string | undefined
): Promise<T & { href: string }> {
  const [outcome] = await resolveTrackHrefs([track], rendererHref);
  if (outcome.status === 'rejected') throw outcome.reason;
  return outcome.value;
}
