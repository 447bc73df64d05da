// The application's own files in the local data folder: the four data folders, cover images,
// offline copies of tracks and the sync export. Identifiers used as file names must be one
// plain path segment, checked before any file operation.
import { Channel } from '$shell/native';
import {
  dirname,
  download,
  exists,
  joinPath,
  mkdir,
  openPath,
  readFile,
  remove,
  resolveDirectory,
  writeFile
} from './plugins';

const BASE = 'AppLocalData' as const;
export const APP_FOLDERS = ['covers', 'tracks', 'exports', 'logs'] as const;
export const SYNC_EXPORT_NAME = 'sync-database.json';

const SAFE_SEGMENT = /^[A-Za-z0-9._-]+$/;

/** Refuses anything but one segment of [A-Za-z0-9._-] that is not "." or "..". */
export function assertSafeFileName(name: string): string {
  if (typeof name !== 'string' || !SAFE_SEGMENT.test(name) || name === '.' || name === '..')
    throw new Error(`Unsafe file name: ${JSON.stringify(name)}`);
  return name;
}

export function localDataFolder(): Promise<string> {
  return resolveDirectory(BASE);
}

/**
 * Creates covers, tracks, exports and logs with their parents; existing folders stay. The four
 * are asked for together, not one round trip to the native side after the other.
 */
export async function ensureAppFolders(): Promise<void> {
  const [path] = await Promise.all([localDataFolder(), ...APP_FOLDERS.map((folder) => mkdir(folder, BASE, true))]);
  console.debug('App Local Data Path:', path);
}
export const createAppFolders = ensureAppFolders;

export async function openDataFolder(): Promise<void> {
  await openPath(await localDataFolder());
}

export async function syncExportFile(): Promise<{ fullPath: string; folder: string }> {
  const fullPath = await joinPath(await localDataFolder(), `exports/${SYNC_EXPORT_NAME}`);
  return { fullPath, folder: await dirname(fullPath) };
}

const COVER_TYPES: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  gif: 'image/gif'
};

export function coverMimeType(filename: string): string {
  const dot = filename.lastIndexOf('.');
  return (dot >= 0 && COVER_TYPES[filename.slice(dot + 1).toLowerCase()]) || 'image/jpeg';
}

/** An object URL of a stored cover; the caller owns (and may revoke) it. */
export async function coverBlobUrl(filename: string): Promise<string> {
  const bytes = await readFile(`covers/${assertSafeFileName(filename)}`, BASE);
  return URL.createObjectURL(new Blob([bytes as BlobPart], { type: coverMimeType(filename) }));
}

export async function saveCoverFile({
  filename,
  data
}: {
  filename: string;
  data: Uint8Array;
}): Promise<{ filePath: string }> {
  const filePath = `covers/${assertSafeFileName(filename)}`;
  await writeFile(filePath, data, BASE);
  return { filePath };
}

/** No track is longer: an endless answer stops here instead of filling the disk. */
export const TRACK_MAX_BYTES = 1024 ** 3;

/** Downloads `url` into tracks/<filename>; gives the absolute path once the file is written. */
export async function downloadTrackFile({ url, filename }: { url: string; filename: string }): Promise<string> {
  const name = assertSafeFileName(filename);
  const path = await joinPath(await localDataFolder(), `tracks/${name}`);
  const progress = new Channel<unknown>();
  try {
    await download(crypto.getRandomValues(new Uint32Array(1))[0], url, path, progress, {}, TRACK_MAX_BYTES);
  } finally {
    progress.close();
  }
  return path;
}

export async function trackFileExists(trackId: string): Promise<boolean> {
  return exists(`tracks/${assertSafeFileName(trackId)}`, BASE);
}

export async function offlineTrackHref(trackId: string): Promise<string> {
  const name = assertSafeFileName(trackId);
  return `file://${await joinPath(await localDataFolder(), 'tracks', name)}`;
}

export async function removeTrackFile(trackId: string): Promise<void> {
  await remove(`tracks/${assertSafeFileName(trackId)}`, BASE);
}
