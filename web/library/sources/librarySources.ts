// The scans and item readers of folder and SMB libraries: native folder lists turned into the
// folder descriptors of the ingestion and into the track items the album builder reads.

import { buildSourceId, parseSourceId } from '../identifiers';
import { db } from '../database';
import type { FolderItem, SourceType } from '../records';
import { scanFilesystem, scanSmbShare, type FolderNode, type ScanProblem, type SmbConnection } from './nativeCommands';
import { smbProxy } from './smbProxy.svelte';

export interface FolderDescriptor {
  id: string;
  sourceId: string;
  title: string;
  path: string;
  libraryId: string;
  sourceType: SourceType;
  items?: FolderItem[];
  [field: string]: unknown;
}

export interface TrackSource extends FolderItem {
  href: string;
  sourceRef: string;
  sourceTrackId: string;
  sourceType: SourceType;
  [field: string]: unknown;
}

/**
 * The item listings of the folders a scan just listed, by folder identifier: an ingestion that
 * follows the scan at once takes a folder's items from here instead of listing the folder again.
 */
export type ScanListings = Map<string, TrackSource[]>;

/** A local folder's audio files as the album builder reads them, in listing order. */
function folderItems(node: FolderNode): TrackSource[] {
  return node.items.map((item) => ({
    id: item.id,
    title: item.title,
    path: item.path,
    href: `file://${item.path}`,
    sourceRef: item.path,
    sourceTrackId: item.id,
    sourceType: 'filesystem' as const
  }));
}

/**
 * The library's album folders. The walk lists every folder's own files as it goes; with
 * `listings` those lists are kept there, the same items in the same order as the folder's own
 * listing (`readFolderItems`) gives.
 */
export async function scanFolderLibrary(
  libraryId: string,
  rootPath: string,
  onProgress?: (count: number) => void,
  listings?: ScanListings
): Promise<{ results: FolderDescriptor[]; problems: ScanProblem[] }> {
  let count = 0;
  const { folders, problems = [] } = await scanFilesystem(rootPath, () => onProgress?.(++count));
  const results = folders.map((node) => ({
    id: node.id,
    sourceId: buildSourceId({ sourceType: 'filesystem', libraryId, nativeId: node.id }),
    title: node.title,
    path: node.path,
    libraryId,
    sourceType: 'filesystem' as const
  }));
  if (listings) folders.forEach((node, index) => listings.set(results[index].sourceId, folderItems(node)));
  return { problems, results };
}

/**
 * The audio files of one folder. A subfolder with audio is an album folder of its own, so the
 * native listing is asked for the folder's own files only, not the tree below it.
 */
export async function readFolderItems(sourceId: string): Promise<TrackSource[]> {
  const { nativeId } = parseSourceId(sourceId);
  const { folders } = await scanFilesystem(nativeId, undefined, { recursive: false });
  return folders.filter((node) => node.id === nativeId).flatMap(folderItems);
}

export async function scanSmbLibrary(
  library: SmbConnection
): Promise<{ results: FolderDescriptor[]; problems: ScanProblem[] }> {
  // subfolders the server refused to list come back as problems, like the local scan's
  const { folders, problems = [] } = await scanSmbShare(library);
  return {
    problems,
    results: folders.map((folder) => ({
      id: folder.id,
      sourceId: buildSourceId({ sourceType: 'smb', libraryId: library.libraryId, nativeId: folder.id }),
      title: folder.title,
      path: folder.path,
      items: folder.items,
      libraryId: library.libraryId,
      sourceType: 'smb' as const
    }))
  };
}

/** A path inside the share with every segment URL-encoded, for the proxy's file route. */
export function encodeSharePath(path: string): string {
  return path.split('/').map(encodeURIComponent).join('/');
}

export async function readSmbItems(sourceId: string, libraryId: string): Promise<TrackSource[]> {
  const folder = await db.folders.get(sourceId);
  if (!folder || !folder.items) throw new Error(`Folder items not found: ${sourceId}`);
  return folder.items.map((item) => ({
    ...item,
    href: `${smbProxy.baseUrl}/smb/${libraryId}/${encodeSharePath(item.path)}`,
    sourceRef: item.path,
    sourceTrackId: item.id,
    sourceType: 'smb' as const
  }));
}
