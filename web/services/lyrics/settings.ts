// Where the lyrics service is: the web storage record `lyrics_service` with its `baseUrl` (no
// trailing slash), falling back to the public service. Read at every request.
import { readLocalJson } from '$shell/storage';

export const LYRICS_SERVICE_KEY = 'lyrics_service';
export const LYRICS_BASE_URL_DEFAULT = 'https://lrclib.net';

export function lyricsBaseUrl(): string {
  let stored: unknown;
  try {
    stored = typeof localStorage === 'undefined' ? undefined : readLocalJson<{ baseUrl?: unknown }>(LYRICS_SERVICE_KEY);
  } catch {
    stored = undefined; // an unreadable record: the default
  }
  const value = (stored as { baseUrl?: unknown } | undefined)?.baseUrl;
  return typeof value === 'string' && /^https?:\/\/[^\s/]+/i.test(value)
    ? value.replace(/\/+$/, '')
    : LYRICS_BASE_URL_DEFAULT;
}
