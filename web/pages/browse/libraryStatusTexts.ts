// The texts of the failed-imports and missing-sources pages, read from the translation table
// with the English text where the table has no entry yet.

import { translations } from '$shell/translations.svelte';

type Section = Record<string, unknown>;

function lookup(path: string[]): unknown {
  let node: unknown = translations();
  for (const key of path) node = (node as Section | undefined)?.[key];
  return node;
}

export function text(path: string[], english: string): string {
  const value = lookup(path);
  return typeof value === 'string' && value !== '' ? value : english;
}

export const pageTexts = {
  ingestFailedTitle: () => text(['browse', 'categories', 'ingest-failed'], 'Failed Imports'),
  noIngestFailed: () => text(['browse', 'no_ingest_failed'], 'No failed imports.'),
  unknownError: () => text(['browse', 'ingest_failed', 'unknown_error'], 'Unknown error'),
  copyError: () => text(['browse', 'ingest_failed', 'copy_error'], 'Copy error'),
  copied: () => text(['browse', 'ingest_failed', 'copied'], 'Error copied!'),
  missingSourcesTitle: () => text(['browse', 'categories', 'missing-sources'], 'Missing Sources'),
  noMissingSources: () => text(['browse', 'no_missing_sources'], 'No albums need resolution.'),
  resolutionStatus: (status: string) => text(['browse', 'resolution_status', status], status)
};

/** The error of a failed folder as shown: a text itself, else its message, else the fallback. */
export function folderErrorText(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown } | null | undefined)?.message;
  return typeof message === 'string' && message !== '' ? message : fallback;
}

/** What the copy button puts on the clipboard: a text unchanged, a record as indented JSON. */
export function folderErrorClip(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return JSON.stringify({ name: error.name, message: error.message }, null, 2);
  return JSON.stringify(error ?? null, null, 2);
}
