// Calls of the native library-source commands, with the argument checks and defaults of the
// interface. Native failures pass through unchanged.

import { Channel, invoke } from '$shell/native';

export interface FolderItemNode {
  id: string;
  title: string;
  path: string;
}

export interface FolderNode {
  id: string;
  title: string;
  path: string;
  items: FolderItemNode[];
}

/** A folder or file the scan had to leave out, by its path, and why. */
export interface ScanProblem {
  path: string;
  message: string;
}

export interface FilesystemScan {
  folders: FolderNode[];
  total_folders?: number;
  total_files?: number;
  problems?: ScanProblem[];
  [field: string]: unknown;
}

/** `recursive` false lists the folder's own files alone, not the tree below it. */
export async function scanFilesystem(
  rootPath: string,
  onFolder?: (node: FolderNode) => void,
  { recursive = true }: { recursive?: boolean } = {}
): Promise<FilesystemScan> {
  const folders: FolderNode[] = [];
  const channel = new Channel<FolderNode>((node) => {
    folders.push(node);
    onFolder?.(node);
  });
  try {
    // every channel message is delivered before the command's answer
    const args = recursive ? { rootPath, onEvent: channel } : { rootPath, onEvent: channel, recursive };
    const answer = await invoke<Record<string, unknown> | null>('scan_filesystem', args);
    return { ...(answer ?? {}), folders };
  } finally {
    channel.close();
  }
}

export function allowFolder(path: string): Promise<unknown> {
  return invoke('allow_folder', { path });
}

export interface SmbConnection {
  libraryId: string;
  host?: string;
  share?: string;
  username?: string;
  password?: string;
  port?: number | null;
}

export async function scanSmbShare({
  libraryId,
  host = '',
  share = '',
  username = '',
  password = '',
  port
}: SmbConnection): Promise<{
  folders: (FolderNode & Record<string, unknown>)[];
  problems?: ScanProblem[];
}> {
  if (!host || !share) {
    throw new Error(`SMB scan: missing host/share for library "${libraryId}" \u2014 host="${host}" share="${share}"`);
  }
  console.info('SMB SCAN |', { libraryId, host, share, port });
  return invoke('scan_smb_share', { libraryId, host, share, username, password, port: port ?? null });
}

export function registerSmbCredentials({
  libraryId,
  host = '',
  share = '',
  username = '',
  password = '',
  port
}: SmbConnection): Promise<unknown> {
  return invoke('register_smb_credentials', { libraryId, host, share, username, password, port: port ?? null });
}
