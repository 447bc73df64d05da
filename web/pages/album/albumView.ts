// What the album page shows of an album record: the meta line, the badges, the advanced panel's
// texts, and the rules that enable Play and Enqueue.
import { codecLabel, formatMinutes } from '$shell/values';
import { compareTrackOrder } from '$library/queries';
import { getLibrary } from '$library/registry.svelte';
import type { AlbumRecord, TrackRecord } from '$library/records';

export type PageTrack = TrackRecord & { index: string };

/** A text field that may hold a list: the list joined with ", ". */
export function listText(value: unknown): string {
  if (Array.isArray(value))
    return value.filter((part) => part !== undefined && part !== null && part !== '').join(', ');
  return value === undefined || value === null ? '' : String(value);
}

const present = (parts: string[]) => parts.filter((part) => part !== '');

/** The tracks in play order (disc, then track number), each with `index` = its `trackId`. */
export function pageTracks(tracks: readonly TrackRecord[]): PageTrack[] {
  return [...tracks].sort(compareTrackOrder).map((track) => ({ ...track, index: track.trackId }));
}

/** Year, track count and duration, joined by "•"; empty items dropped. */
export function albumMetaLine(album: AlbumRecord, trackCount: number, texts: { tracks: string }): string {
  const duration = typeof album.duration === 'number' && album.duration > 0 ? formatMinutes(album.duration) : '';
  return present([listText(album.year), `${trackCount} ${texts.tracks}`, duration]).join(' • ');
}

/** Codec of the first track, format, type, edition and the disc count, in upper case. */
export function albumBadges(album: AlbumRecord, firstCodec: unknown, texts: { disc: string; discs: string }): string[] {
  const discs = typeof album.disks === 'number' ? `${album.disks} ${album.disks === 1 ? texts.disc : texts.discs}` : '';
  const codec = typeof firstCodec === 'string' ? codecLabel(firstCodec) : '';
  return present([codec, listText(album.format), listText(album.type), listText(album.edition), discs]).map((badge) =>
    badge.toUpperCase()
  );
}

/** Status and release country, joined by a blank. */
export function releaseText(album: AlbumRecord): string {
  return present([listText(album.status), listText(album.releasecountry)]).join(' ');
}

const capitalised = (text: string) =>
  text.replace(/(^|\s)(\S)/g, (_, space: string, first: string) => space + first.toUpperCase());

/** Format, type and edition with "-" read as a blank, capitalised and joined by " · ". */
export function mediaText(album: AlbumRecord): string {
  return present([listText(album.format), listText(album.type), listText(album.edition)])
    .map((part) => capitalised(part.replaceAll('-', ' ')))
    .join(' · ');
}

/** Play and Enqueue: never for an album waiting for resolution, else when it can be read. */
export function canPlayAlbum({
  resolutionStatus,
  reachable,
  downloaded
}: {
  resolutionStatus?: string;
  reachable: boolean;
  downloaded: boolean;
}): boolean {
  return !resolutionStatus && (reachable || downloaded);
}

/** The "Library is offline" link: the library is unreachable while the interface is online. */
export function showsOfflineLink({
  libraryId,
  reachable,
  globalOffline
}: {
  libraryId?: string;
  reachable: boolean;
  globalOffline: boolean;
}): boolean {
  return !!libraryId && !reachable && !globalOffline;
}

/** The library's name for a chip or a choice; its identifier when it has none or is gone. */
export function libraryName(libraryId: string): string {
  try {
    return getLibrary(libraryId).friendlyName || libraryId;
  } catch {
    return libraryId;
  }
}
