// The playable address of a track, decided at the moment it is needed from the renderer it is
// for, the offline copies and the stored availability flags of the track's library. It
// reads and never writes, and keeps no cache: each call sees the flags as they are.

import { offlineTrackHref, trackFileExists } from '$shell/appStorage';
import { db } from './database';
import { getAlbumOfTrack } from './queries';
import { getLibrary, type LibraryRecord } from './registry.svelte';
import { encodeSharePath } from './sources/librarySources';
import { loggableAddress, smbProxy } from './sources/smbProxy.svelte';
import { MEDIA_SERVER_PORT } from './dlna/mediaServerSource';
import type { SourceType } from './records';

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

// Offline downloads are recorded in the `downloads` table by item identifier (the type is not
// compared).
async function isDownloaded({ itemId }: { itemId: string; type: 'track' | 'album' }): Promise<boolean> {
  return (await db.downloads.get(itemId)) !== undefined;
}

/**
 * The offline copy's address when the computer's own player is selected, the track is recorded
 * as downloaded and its file is there; nothing otherwise. With no selection at all the local
 * player, the registry's fallback, is assumed.
 */
export async function resolveOfflineHref(
  track: ResolvableTrack,
  rendererHref: string | undefined
): Promise<string | undefined> {
  const downloaded = await isDownloaded({ itemId: track.trackId, type: 'track' });
  if ((rendererHref ?? LOCAL_RENDERER_HREF) !== LOCAL_RENDERER_HREF || !downloaded) return undefined;
  if (!(await trackFileExists(track.trackId))) return undefined;
  return offlineTrackHref(track.trackId);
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
    if ((rendererHref ?? LOCAL_RENDERER_HREF) !== LOCAL_RENDERER_HREF)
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

/**
 * The track with its playable `href` on the renderer `rendererHref` (the local player when
 * none): the offline copy on the local player, else the address of its album's primary library.
 * Fails with a message naming why no address can be given.
 */
export async function resolveTrackHref<T extends ResolvableTrack>(
  track: T,
  rendererHref: string | undefined
): Promise<T & { href: string }> {
  const offline = await resolveOfflineHref(track, rendererHref);
  if (offline !== undefined) {
    console.info('RESOLVE HREF | OFFLINE |', track.title, offline);
    return { ...track, href: offline };
  }
  const album = await getAlbumOfTrack(track.trackId);
  if (!album) throw new Error(`Album not found for track: ${track.trackId}`);
  const libraryId = album.libraryId as string;
  const library = getLibrary(libraryId);
  const build = Object.hasOwn(HREF_RESOLVERS, library.type) ? HREF_RESOLVERS[library.type] : undefined;
  if (!build) throw new Error(`Unsupported library type: "${library.type}" for track: ${track.trackId}`);
  return { ...track, href: build(track, library, libraryId, rendererHref) };
}
