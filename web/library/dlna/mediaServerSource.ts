// The media-server source of `dlna` libraries: the album containers of a server laid out as
// MiniDLNA lays it out (music object "1", its "Album" container, album containers below it),
// and the tracks of one album container, whose files are later read over HTTP for their tags.

import { HttpError } from '$shell/http';
import { mapSeries, type SeriesResult } from '$shell/series';
import { pipeAsync } from '$shell/composition';
import { assertNonEmptyString } from '$shell/values';
import { buildSourceId, parseSourceId } from '../identifiers';
import { getLibrary, type LibraryRecord } from '../registry.svelte';
import { createUpnpDeviceClient, type UpnpTransport } from '../upnp/deviceClient';
import { MUSIC_ALBUM_CLASS, MUSIC_TRACK_CLASS } from '../upnp/names';
import { textOf } from '../upnp/didl';
import { createContentDirectoryClient, type FolderRecord, type ItemRecord } from './contentDirectory';

export const MEDIA_SERVER_PORT = 8200;
export const MUSIC_OBJECT_ID = '1';
export const ALBUM_FOLDER_TITLE = 'Album';

const NOT_LISTABLE = (ip: string) => `Media server at ${ip} is not laid out as MiniDLNA lays it out`;

export interface AlbumFolderRecord {
  id: string;
  title: string;
  sourceId: string;
  path: string;
  libraryId: string;
  sourceType: 'dlna';
  [field: string]: unknown;
}

export interface DlnaTrackItem extends ItemRecord {
  href: string;
  sourceRef: string;
  sourceTrackId: string;
  sourceType: 'dlna';
  [field: string]: unknown;
}

/** Tests hand in a transport of their own; the interface always uses the HTTP helper's. */
export interface SourceOptions {
  http?: UpnpTransport;
}

export function mediaServerDescriptionUrl(ip: string): string {
  return `http://${ip}:${MEDIA_SERVER_PORT}/rootDesc.xml`;
}

/** The item's address less the server base, "MediaItems" and every "/": "123.flac". */
export function dlnaSourceRef(href: string, serverBase: string): string {
  let ref = href;
  if (serverBase) ref = ref.split(serverBase).join('');
  return ref.split('MediaItems').join('').split('/').join('');
}

async function collect<T>(walk: AsyncIterable<T>): Promise<T[]> {
  const all: T[] = [];
  for await (const entry of walk) all.push(entry);
  return all;
}

export async function listDlnaFolders(
  { libraryId, folderTitle, folderClass }: { libraryId: string; folderTitle: string; folderClass: string },
  options: SourceOptions = {}
): Promise<SeriesResult<AlbumFolderRecord, FolderRecord>> {
  assertNonEmptyString(libraryId, 'libraryId');
  const { ip, href } = getLibrary(libraryId);
  if (typeof ip !== 'string' || ip === '') throw new Error(`Media server library has no address: ${libraryId}`);
  const descriptorUrl = mediaServerDescriptionUrl(ip);
  console.info('DLNA | List folders |', { ip, descriptorUrl, href });
  const deviceClient = createUpnpDeviceClient({ url: descriptorUrl, http: options.http });
  const directory = createContentDirectoryClient({ deviceClient, libraryId });
  try {
    await deviceClient.getDeviceDescription();
  } catch (error) {
    // A refused description (4xx) is a server of another layout; a network failure or a server
    // error passes unchanged (it says nothing about the layout).
    if (!(error instanceof HttpError) || error.response.status >= 500) throw error;
    throw new Error(`${NOT_LISTABLE(ip)}: it has no description at ${descriptorUrl} (${error.message})`, {
      cause: error
    });
  }

  const top = await collect(directory.iterateFolders({ objectId: MUSIC_OBJECT_ID, maxLevel: 1 }));
  const parent = top.find((folder) => folder.title === folderTitle);
  if (!parent) {
    throw new Error(`${NOT_LISTABLE(ip)}: its music tree has no "${folderTitle}" folder`);
  }
  const dropWalkFields = ({ level: _level, class: _class, parentID: _parent, ...rest }: FolderRecord) => rest;
  const addSourceFields = (folder: Omit<FolderRecord, 'level' | 'class' | 'parentID'>): AlbumFolderRecord => ({
    ...folder,
    sourceId: buildSourceId({ sourceType: 'dlna', libraryId, nativeId: folder.id }),
    path: folder.id,
    libraryId,
    sourceType: 'dlna'
  });
  return mapSeries(
    directory.iterateFolders({ objectId: parent.id, folderClass, maxLevel: 1 }),
    pipeAsync(dropWalkFields, addSourceFields) as (folder: FolderRecord) => Promise<AlbumFolderRecord>
  );
}

/** The scan's lister of `dlna` libraries. */
export function listDlnaAlbumFolders(library: Pick<LibraryRecord, 'libraryId'>, options: SourceOptions = {}) {
  return listDlnaFolders(
    { libraryId: library.libraryId, folderTitle: ALBUM_FOLDER_TITLE, folderClass: MUSIC_ALBUM_CLASS },
    options
  );
}

/** The pipeline's scan of a `dlna` library: its album folders, the skipped ones logged. */
export async function scanMediaServerLibrary(
  library: Pick<LibraryRecord, 'libraryId'>
): Promise<{ results: AlbumFolderRecord[] }> {
  const { results, errors } = await listDlnaAlbumFolders(library);
  if (errors.length > 0) {
    console.warn(
      'DLNA | Folders skipped |',
      errors.map(({ item, error }) => ({ id: item?.id, error: error instanceof Error ? error.message : String(error) }))
    );
  }
  return { results };
}

/** The tracks of one album container, everything below it included (disc containers). */
export async function listDlnaFolderTracks(
  { sourceId, libraryId }: { sourceId: string; libraryId: string },
  options: SourceOptions = {}
): Promise<DlnaTrackItem[]> {
  const { href } = getLibrary(libraryId);
  if (typeof href !== 'string' || href === '')
    throw new Error(`Media server library has no description address: ${libraryId}`);
  const serverBase = href.split('/rootDesc.xml').join('');
  const { nativeId } = parseSourceId(sourceId);
  const deviceClient = createUpnpDeviceClient({ url: href, http: options.http });
  const directory = createContentDirectoryClient({ deviceClient, libraryId });
  const tracks: DlnaTrackItem[] = [];
  for await (const entry of directory.iterate({ objectId: nativeId })) {
    if (entry.class !== MUSIC_TRACK_CLASS || 'level' in entry) continue;
    const item = entry as ItemRecord;
    if (item.href === undefined || item.href === '')
      throw new Error(`Track ${textOf(item.id)} of ${sourceId} has no resource address`);
    tracks.push({
      ...item,
      href: item.href,
      sourceRef: dlnaSourceRef(item.href, serverBase),
      sourceTrackId: textOf(item.id),
      sourceType: 'dlna'
    });
  }
  return tracks;
}
