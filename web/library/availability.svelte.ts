// Whether each library's music can be reached right now. While the main layout is shown, every
// enabled library is probed every 5 s by the means of its type and the answers are written into
// its availability flags; the reachability questions of the pages only read those flags.

import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex } from '@noble/hashes/utils.js';
import { invoke } from '$shell/native';
import { http, HttpError } from '$shell/http';
import { mapSeries } from '$shell/series';
import { requireValue } from '$shell/values';
import { connectivity } from '$shell/connectivity.svelte';
import { getLibrary, listLibraries, updateLibrary, type LibraryRecord } from './registry.svelte';
import { smbProxy } from './sources/smbProxy.svelte';
import { MEDIA_SERVER_PORT } from './dlna/mediaServerSource';
import type { SourceType } from './records';

export const CHECK_INTERVAL_MS = 5_000;
export const LAN_PING_TIMEOUT_MS = 1_000;
export const TAILSCALE_PING_TIMEOUT_MS = 4_000;
// How long a probe may go unanswered before it counts as no answer. Runs never overlap, so a
// server that accepts a connection and then stays silent would otherwise stall every check.
export const ANSWER_ALLOWANCE_MS = 5_000;
export const SMB_ANSWER_LIMIT_MS = 15_000;

export type CheckResult =
  | { friendlyName?: string; type: 'dlna'; lanAvailable: boolean; tailscaleAvailable: boolean }
  | { friendlyName?: string; type: 'filesystem'; pathAvailable: boolean }
  | { friendlyName?: string; type: 'smb'; proxyAvailable: boolean; lanAvailable: boolean; tailscaleAvailable: boolean };

interface SmbConnectivity {
  status: 'ok' | 'error';
  code: string | null;
  access: 'authenticated' | 'anonymous' | 'credentials_required' | null;
}

/** The probe's answer, or `fallback` once `ms` have passed without one (the probe is left to end). */
function answerWithin<T>(probe: Promise<T>, ms: number, fallback: T): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<T>((resolve) => (timer = setTimeout(() => resolve(fallback), ms)));
  return Promise.race([probe, late]).finally(() => clearTimeout(timer));
}

/**
 * HEAD to the media server's port 8200: true below 400; false without an address, on any
 * failure, or when no answer comes within the connect time-out and 5 s more.
 */
export async function pingMediaServer({
  ip,
  timeout = LAN_PING_TIMEOUT_MS
}: {
  ip?: string;
  timeout?: number;
}): Promise<boolean> {
  if (!ip) return false;
  return answerWithin(
    http.ping(`http://${ip}:${MEDIA_SERVER_PORT}`, { timeout }),
    timeout + ANSWER_ALLOWANCE_MS,
    false
  );
}
export const pingDlnaServer = pingMediaServer;

/** Whether the folder exists, asked of the file-system plugin (which refuses paths out of scope). */
export function checkFolderPath(rootPath: string): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path: rootPath });
}

async function checkMediaServer(library: LibraryRecord): Promise<CheckResult> {
  const { libraryId, friendlyName, ip, tailscaleIp } = library;
  const lanAvailable = await pingMediaServer({ ip, timeout: LAN_PING_TIMEOUT_MS });
  updateLibrary(libraryId, { lanAvailable });
  console.debug('CONNECTIVITY |', { friendlyName, ip, lanAvailable });
  const tailscaleAvailable = await pingMediaServer({ ip: tailscaleIp, timeout: TAILSCALE_PING_TIMEOUT_MS });
  updateLibrary(libraryId, { tailscaleAvailable });
  console.debug('CONNECTIVITY |', { friendlyName, tailscaleIp, tailscaleAvailable });
  return { friendlyName, type: 'dlna', lanAvailable, tailscaleAvailable };
}

async function checkFolder(library: LibraryRecord): Promise<CheckResult> {
  const pathAvailable = await checkFolderPath(requireValue(library.rootPath, 'rootPath'));
  updateLibrary(library.libraryId, { pathAvailable });
  return { friendlyName: library.friendlyName, type: 'filesystem', pathAvailable };
}

/** Whether the proxy holds the library's credentials. Fails when it does not answer or not with JSON. */
export async function checkSmbProxyLibrary(libraryId: string): Promise<boolean> {
  let answer: { status: number; data: unknown };
  try {
    answer = await http.get(`${smbProxy.baseUrl}/smb/${encodeURIComponent(libraryId)}`);
  } catch (error) {
    if (!(error instanceof HttpError)) throw error;
    answer = error.response;
  }
  const body = typeof answer.data === 'string' ? JSON.parse(answer.data) : answer.data;
  if (body === null || typeof body !== 'object' || body instanceof Uint8Array)
    throw new Error('SMB proxy status is not JSON');
  return answer.status === 200 && (body as { status?: unknown }).status === 'ok';
}

// Credentials that a server refused, by library, as a digest of everything the check sends. A
// server that locks an account after a few failed logons must not see a failed logon every 5 s:
// the checks with those credentials stop until the library's connection details change.
const refusedCredentials = new Map<string, string>();

function credentialsDigest(library: LibraryRecord): string {
  const { host, tailscaleIp, share, port, username, password } = library;
  const text = JSON.stringify([
    host ?? '',
    tailscaleIp ?? '',
    share ?? '',
    port ?? null,
    username ?? '',
    password ?? ''
  ]);
  return bytesToHex(sha256(new TextEncoder().encode(text)));
}

/** True while the library's current credentials are known to be refused by its server. */
function isBackingOffCredentials(library: LibraryRecord): boolean {
  const refused = refusedCredentials.get(library.libraryId);
  if (refused === undefined) return false;
  if (refused === credentialsDigest(library)) return true;
  refusedCredentials.delete(library.libraryId);
  return false;
}

/** The share answered at `host` and accepts the library's user (or a guest, without one). */
async function checkSmbShare(library: LibraryRecord, host: string): Promise<boolean> {
  if (isBackingOffCredentials(library)) return false;
  // the record is the registry's own and may change while the server answers (a password typed
  // meanwhile): a refusal holds only for the credentials that were sent
  const sent = credentialsDigest(library);
  const username = library.username ?? '';
  const call = invoke<SmbConnectivity>('check_smb_connectivity', {
    host,
    share: library.share ?? '',
    username,
    password: library.password ?? '',
    port: library.port ?? null
  });
  const answer = await answerWithin<SmbConnectivity>(call, SMB_ANSWER_LIMIT_MS, {
    status: 'error',
    code: 'network_unreachable',
    access: null
  });
  if (answer.status === 'error' && answer.code === 'credentials_required' && username) {
    refusedCredentials.set(library.libraryId, sent);
    console.warn('CONNECTIVITY | Samba | Credentials refused; not retried until they change |', {
      friendlyName: library.friendlyName,
      host
    });
  }
  return answer.status === 'ok' && answer.access !== 'credentials_required';
}

async function checkSmbLibrary(library: LibraryRecord): Promise<CheckResult> {
  const { libraryId, friendlyName, host, tailscaleIp } = library;
  const proxyAvailable = await checkSmbProxyLibrary(libraryId);
  const lanAvailable = await checkSmbShare(library, host ?? '');
  updateLibrary(libraryId, { proxyAvailable, lanAvailable });
  console.debug('CONNECTIVITY | Samba |', { friendlyName, host, lanAvailable });
  const tailscaleAvailable = tailscaleIp ? await checkSmbShare(library, tailscaleIp) : false;
  updateLibrary(libraryId, { tailscaleAvailable });
  console.debug('CONNECTIVITY | Samba |', { friendlyName, tailscaleIp, tailscaleAvailable });
  return { friendlyName, type: 'smb', proxyAvailable, lanAvailable, tailscaleAvailable };
}

export const LIBRARY_CHECKS: Record<SourceType, (library: LibraryRecord) => Promise<CheckResult>> = {
  dlna: checkMediaServer,
  filesystem: checkFolder,
  smb: checkSmbLibrary
};

/** Runs the check of the record's type and writes its flags; an unknown type fails. */
export function checkLibrary(library: LibraryRecord): Promise<CheckResult> {
  const check = Object.hasOwn(LIBRARY_CHECKS, library.type) ? LIBRARY_CHECKS[library.type] : undefined;
  if (!check) return Promise.reject(new Error(`Unsupported library type: "${String(library.type)}"`));
  return check(library);
}

/** Checks the enabled libraries one after another; a failed check is skipped silently. */
export async function checkAllLibraries(): Promise<void> {
  const { results } = await mapSeries(listLibraries({ disabled: false }), checkLibrary, { strategy: 'collect' });
  console.debug('Connectivity checks results |', results);
}

/**
 * Runs `checkAllLibraries` every `intervalMs`, the first run one period after the start. Runs
 * never overlap: a tick that comes while a run is under way waits for it and then starts one
 * run (further ticks in the meantime add nothing). Answers the stop function; a run under way
 * finishes.
 */
export function startLibraryConnectivityLoop({
  intervalMs = CHECK_INTERVAL_MS
}: { intervalMs?: number } = {}): () => void {
  let running = false;
  let waiting = false;
  let stopped = false;
  const run = async () => {
    running = true;
    try {
      await checkAllLibraries();
    } catch (error) {
      console.warn('CONNECTIVITY | Run failed |', error);
    } finally {
      running = false;
    }
    if (waiting && !stopped) {
      waiting = false;
      void run();
    }
  };
  const timer = setInterval(() => {
    if (running) waiting = true;
    else void run();
  }, intervalMs);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}

/**
 * From the stored flags, without waiting: a folder library when its path exists; any other when
 * the interface is not globally offline and its server answered on either address.
 */
export function isLibraryReachable(libraryId: string): boolean {
  requireValue(libraryId, 'libraryId');
  const library = getLibrary(libraryId);
  if (library.type === 'filesystem') return library.pathAvailable === true;
  if (connectivity.isGlobalOffline) return false;
  return library.lanAvailable === true || library.tailscaleAvailable === true;
}

/** Enabled and reachable. */
export function isLibraryAvailable(libraryId: string): boolean {
  requireValue(libraryId, 'libraryId');
  console.debug('CHECK LIBRARY AVAILABLE |', { library: { libraryId } });
  if (getLibrary(libraryId).enabled !== true) return false;
  return isLibraryReachable(libraryId);
}
