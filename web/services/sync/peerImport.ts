// The import of a peer's sync export: its five stages, the download worded for the user when it
// fails, and the peer's libraries taken into the registry. The document itself is checked and
// written by peerDocument.ts, in a worker of its own (peerDocumentWriter.ts).
import { captureEvent } from '$shell/analytics';
import { ANSWER_CAPS, http, HttpError, type NetworkError } from '$shell/http';
import {
  getLibrary,
  hasLibrary,
  mergeImportedLibraries,
  settleLibrarySecrets,
  updateLibrary,
  type NewLibrary
} from '$library/registry.svelte';
import { rebuildSearchIndex } from '$library/search/search.svelte';
import { registerSmbLibrary } from '$library/sources/smbProxy.svelte';
import { checkImportAddress } from './importLink';
import { ImportFailure, refuse, writePeerDocument, type ImportSummary, type WrittenDocument } from './peerDocument';
import { writePeerBytes } from './peerDocumentWriter';
import { createSequence, type Step } from './sequence.svelte';

export const IMPORT_CONNECT_TIMEOUT_MS = 5000;

export { ImportFailure, type ImportFailureKind, type ImportSummary } from './peerDocument';

/**
 * Takes the plan's new libraries into the registry (a library already registered here stays as
 * it is) and registers each SMB library that has its password with the SMB proxy, so its tracks
 * play at once. Answers the SMB libraries that wait for their password.
 */
export async function addPeerLibraries(
  libraries: NewLibrary[]
): Promise<Pick<ImportSummary, 'librariesAdded' | 'librariesKept' | 'passwordNeeded'>> {
  const added = libraries.filter((record) => !hasLibrary(record.libraryId as string));
  mergeImportedLibraries(added);
  // a password that protected storage refused would live in memory only: say so now
  await settleLibrarySecrets(added.map((record) => record.libraryId as string));
  const passwordNeeded: ImportSummary['passwordNeeded'] = [];
  for (const record of added) {
    if (record.type !== 'smb') continue;
    const library = getLibrary(record.libraryId as string);
    if (library.passwordRequired && !library.password) {
      passwordNeeded.push({
        libraryId: library.libraryId,
        name: library.friendlyName || `${library.host}/${library.share}`
      });
      continue;
    }
    await registerImportedSmbLibrary(library.libraryId);
  }
  return { librariesAdded: added.length, librariesKept: libraries.length - added.length, passwordNeeded };
}

async function registerImportedSmbLibrary(libraryId: string): Promise<void> {
  const library = getLibrary(libraryId);
  try {
    await registerSmbLibrary(library);
    updateLibrary(libraryId, { proxyAvailable: true });
  } catch (failure) {
    console.warn('SYNC | SMB proxy registration failed |', libraryId, failure);
    updateLibrary(libraryId, { proxyAvailable: false });
  }
}

/**
 * Stores the password the user typed for an imported SMB library (in protected storage, through
 * the registry) and registers the library with the SMB proxy. Throws when protected storage
 * refuses it.
 */
export async function setImportedLibraryPassword(libraryId: string, password: string): Promise<void> {
  if (password === '') throw new Error('Type the password of the share.');
  updateLibrary(libraryId, { password, passwordRequired: undefined });
  await settleLibrarySecrets([libraryId]);
  await registerImportedSmbLibrary(libraryId);
}

/** The summary of a written document once its libraries are taken in. */
async function withLibraries(document: WrittenDocument): Promise<ImportSummary> {
  const libraries = await addPeerLibraries(document.libraries);
  return {
    ...document.written,
    ...libraries,
    folderAlbumsLeftBehind: document.folderAlbumsLeftBehind,
    likesLeftBehind: document.likesLeftBehind
  };
}

/** Writes a checked document (read already) on the page: its tables, then its libraries. */
export async function importPeerDocument(document: unknown): Promise<ImportSummary> {
  return withLibraries(await writePeerDocument(document));
}

/**
 * Imports a document from the bytes of the peer's answer: read, checked and written in the import's
 * worker, then its libraries taken in here. The bytes are handed over and unusable after.
 */
export async function importPeerBytes(bytes: Uint8Array): Promise<{ summary: ImportSummary; count: unknown }> {
  const document = await writePeerBytes(bytes);
  return { summary: await withLibraries(document), count: document.count };
}

function retryAfterSeconds(headers: Record<string, string>): number | undefined {
  const value = Number(headers['retry-after']);
  return Number.isInteger(value) && value > 0 ? value : undefined;
}

const UNREACHABLE_CODES = new Set(['ECONNREFUSED', 'ENOTFOUND', 'ENETUNREACH', 'ETIMEDOUT']);

/** A failed download, sorted into what the user can act on. */
export function downloadFailure(failure: unknown): ImportFailure {
  if (failure instanceof HttpError) {
    const { status, headers } = failure.response;
    const seconds = retryAfterSeconds(headers);
    if (status === 403) return new ImportFailure('wrong_code', 'The peer refused the pairing code', { cause: failure });
    if (status === 429)
      return new ImportFailure('paused', 'The peer paused pairing after wrong codes', { seconds, cause: failure });
    if (status === 503 && seconds !== undefined)
      return new ImportFailure('busy', 'The peer asked to try again later', { seconds, cause: failure });
    return new ImportFailure('stopped', `The peer answered ${status}`, { cause: failure });
  }
  if (failure instanceof SyntaxError) refuse('its answer is not a library document');
  const code = (failure as Partial<NetworkError> | null)?.code;
  if (typeof code === 'string' && UNREACHABLE_CODES.has(code))
    return new ImportFailure('unreachable', 'The peer cannot be reached', { cause: failure });
  return new ImportFailure('stopped', 'The peer stopped answering', { cause: failure });
}

async function download(src: string) {
  try {
    checkImportAddress(src);
  } catch (failure) {
    throw new ImportFailure('missing', 'The import address is not usable', { cause: failure });
  }
  try {
    // the bytes as they came: the import's worker reads them, so the page never holds the document
    return await http.get<Uint8Array>(src, {
      timeout: IMPORT_CONNECT_TIMEOUT_MS,
      maxBytes: ANSWER_CAPS.PEER_DOCUMENT,
      bodyAs: 'bytes'
    });
  } catch (failure) {
    if (failure instanceof ImportFailure) throw failure;
    throw downloadFailure(failure);
  }
}

const importSteps: Step[] = [
  {
    name: 'Initializing',
    fn: ({ src }) => {
      // the address carries the pairing code: the log names the host alone
      console.info('SYNC | Import from', typeof src === 'string' ? safeHost(src) : src);
      if (typeof src !== 'string' || src === '') throw new ImportFailure('missing', 'Missing import URL.');
    }
  },
  {
    name: 'Downloading',
    activeLabel: 'Waiting for the other computer to hand over its library...',
    successLabel: 'Download complete.',
    fn: async ({ src }) => {
      const { data } = await download(src as string);
      return { documentBytes: data };
    }
  },
  {
    name: 'Inserting',
    activeLabel: 'Importing records...',
    successLabel: 'Database updated.',
    fn: async ({ documentBytes }) => {
      const { summary, count } = await importPeerBytes(documentBytes as Uint8Array);
      // the bytes went to the import's worker; the later stages must not hold even their view
      return { count, summary, documentBytes: undefined };
    }
  },
  { name: 'Indexing', activeLabel: 'Re-indexing search...', fn: () => rebuildSearchIndex() },
  {
    name: 'Complete',
    fn: ({ count }) => {
      captureEvent('database_synced', { albums_count: count as number | string });
      console.info('SYNC | Completed.');
    }
  }
];

function safeHost(src: string): string {
  try {
    return new URL(src).host;
  } catch {
    return '(not an address)';
  }
}

/** The one import runner of the program run; every visit of the import page runs it again. */
export const importSequence = createSequence({ steps: importSteps });
