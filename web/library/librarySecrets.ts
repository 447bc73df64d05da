// SMB passwords in the protected storage of the shell (the Secret Service on Linux), keyed by
// library identifier. They never go into web storage or the database.

import { invoke } from '$shell/native';

const SECRET_SERVICE = 'korvel';

function secretKey(libraryId: string): string {
  return `library-password:${libraryId}`;
}

export async function storeLibraryPassword(libraryId: string, password: string): Promise<void> {
  await invoke('plugin:secret|store', { service: SECRET_SERVICE, key: secretKey(libraryId), value: password });
}

/** The stored password, or null when none is stored. */
export async function readLibraryPassword(libraryId: string): Promise<string | null> {
  const value = await invoke<string | null>('plugin:secret|load', {
    service: SECRET_SERVICE,
    key: secretKey(libraryId)
  });
  return typeof value === 'string' ? value : null;
}

export async function deleteLibraryPassword(libraryId: string): Promise<void> {
  await invoke('plugin:secret|delete', { service: SECRET_SERVICE, key: secretKey(libraryId) });
}
