// Creating a library from the add pages: the identifier follows from what the user chose, the
// record goes into the registry enabled, and a library that is already registered takes the
// fields the user may have changed. Scanning and ingesting it are the job pipeline's.

import { dlnaLibraryId, filesystemLibraryId, smbLibraryId } from './identifiers';
import { addLibrary, deleteLibrary, listLibraries, settleLibrarySecrets, updateLibrary } from './registry.svelte';
import { registerSmbCredentials } from './sources/nativeCommands';
import type { DeviceDescription } from './upnp/descriptions';

export function createFilesystemLibrary({
  rootPath,
  friendlyName
}: {
  rootPath: string;
  friendlyName?: string;
}): string {
  const libraryId = filesystemLibraryId(rootPath);
  const { added } = addLibrary({
    libraryId,
    type: 'filesystem',
    friendlyName,
    rootPath,
    enabled: true,
    pathAvailable: true
  });
  if (!added) updateLibrary(libraryId, { friendlyName });
  return libraryId;
}

export interface SmbLibraryInput {
  host: string;
  share: string;
  username?: string;
  password?: string;
  port?: number;
  friendlyName?: string;
}

/**
 * Stores the record (its password in protected storage only) and registers the credentials
 * with the native SMB side. Fails when protected storage refuses the password or the
 * registration fails; the record stays registered either way.
 */
export async function createSmbLibrary({
  host,
  share,
  username,
  password,
  port,
  friendlyName
}: SmbLibraryInput): Promise<string> {
  const libraryId = smbLibraryId(host, share);
  const connection = { host, share, username, password, port };
  const { added } = addLibrary({
    libraryId,
    type: 'smb',
    friendlyName,
    ...connection,
    enabled: true,
    proxyAvailable: true
  });
  if (!added) updateLibrary(libraryId, { ...connection, friendlyName });
  // A password that protected storage did not take would live in memory only, and be gone at
  // the next start: say so now rather than later.
  await settleLibrarySecrets([libraryId]);
  await registerSmbCredentials({ libraryId, ...connection });
  return libraryId;
}

export interface DlnaLibraryInput {
  device: DeviceDescription & { location?: string };
  ip?: string;
  tailscaleIp?: string;
  friendlyName?: string;
  lanAvailable?: boolean;
  tailscaleAvailable?: boolean;
}

export async function createDlnaLibrary({
  device,
  ip,
  tailscaleIp,
  friendlyName,
  lanAvailable,
  tailscaleAvailable
}: DlnaLibraryInput): Promise<string> {
  const libraryId = dlnaLibraryId(device as { UDN: string });
  const changeable = { ip, tailscaleIp, friendlyName, lanAvailable, tailscaleAvailable };
  const { added } = addLibrary({
    ...device,
    libraryId,
    type: 'dlna',
    ...changeable,
    href: device.location,
    enabled: true
  });
  if (!added) updateLibrary(libraryId, changeable);
  await removeDuplicateDlnaLibraries({ libraryId, friendlyName });
  return libraryId;
}

/** Deletes the other UPnP libraries of the same name (the same server found under a new UDN). */
export async function removeDuplicateDlnaLibraries({
  libraryId,
  friendlyName
}: {
  libraryId: string;
  friendlyName?: string;
}): Promise<void> {
  if (!friendlyName) return;
  const duplicates = listLibraries()
    .filter(
      (library) => library.type === 'dlna' && library.friendlyName === friendlyName && library.libraryId !== libraryId
    )
    .map((library) => library.libraryId);
  if (duplicates.length === 0) return;
  console.info('CLEANUP DUPLICATE DLNA | Found |', friendlyName, libraryId, duplicates);
  const deleted: string[] = [];
  const failures: { libraryId: string; error: string }[] = [];
  for (const duplicate of duplicates) {
    console.info('CLEANUP DUPLICATE DLNA | Removing:', duplicate);
    try {
      await deleteLibrary(duplicate);
      deleted.push(duplicate);
    } catch (error) {
      failures.push({ libraryId: duplicate, error: error instanceof Error ? error.message : String(error) });
    }
  }
  console.info('CLEANUP DUPLICATE DLNA | Results:', deleted, failures);
}
