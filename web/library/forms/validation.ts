// Checks of what the add pages take from the user, before anything is stored. Each check answers
// the key of the text that explains the problem (under `library_form.errors`), or null.

export type FormError =
  | 'folder_required'
  | 'path_not_absolute'
  | 'host_required'
  | 'host_invalid'
  | 'share_required'
  | 'share_invalid'
  | 'port_invalid';

// A host name or IPv4 address only: the text becomes the host part of a URL, so a scheme, a
// path, credentials or a port typed into it must not reach the address.
const HOST_PATTERN = /^[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$/;

export function checkHost(host: string, required = true): FormError | null {
  const text = host.trim();
  if (!text) return required ? 'host_required' : null;
  return HOST_PATTERN.test(text) ? null : 'host_invalid';
}

export function checkFolder(rootPath: string | null | undefined): FormError | null {
  if (!rootPath) return 'folder_required';
  return rootPath.startsWith('/') ? null : 'path_not_absolute';
}

/** An empty port means the SMB client's default; otherwise a whole number from 0 to 65535. */
export function parsePort(port: string | number | null | undefined): { port?: number; error: FormError | null } {
  const text = String(port ?? '').trim();
  if (!text) return { error: null };
  if (!/^\d{1,5}$/.test(text) || Number(text) > 65535) return { error: 'port_invalid' };
  return { port: Number(text), error: null };
}

export interface SmbForm {
  host: string;
  share: string;
  port: string;
}

export function checkSmbForm({ host, share, port }: SmbForm): FormError | null {
  const shareText = share.trim();
  return (
    checkHost(host) ??
    (!shareText ? 'share_required' : /[\\/]/.test(shareText) ? 'share_invalid' : null) ??
    parsePort(port).error
  );
}
