// The SMB proxy's base address for the whole interface, and the proxy's (re)start, which
// registers the credentials of every SMB library with it.

import { invoke } from '$shell/native';
import { mapSeries } from '$shell/series';
import { errorMessage } from '$shell/errors';
import { listLibraries, loadLibrarySecrets, updateLibrary, type LibraryRecord } from '../registry.svelte';
import { registerSmbCredentials } from './nativeCommands';

export const DEFAULT_SMB_PROXY_URL = 'http://localhost:41236';

/** Read `baseUrl` at the time of use: it changes when the proxy is (re)started. */
export const smbProxy: { baseUrl: string } = $state({ baseUrl: DEFAULT_SMB_PROXY_URL });

export function setSmbProxyBaseUrl(baseUrl: string): void {
  smbProxy.baseUrl = baseUrl;
}

/** A text as a log line may show it: the proxy's secret (its base address's path) blanked. */
export function loggableAddress(text: string): string {
  const secret = /^https?:\/\/[^/]+\/([^/?#]+)/.exec(smbProxy.baseUrl)?.[1];
  return secret ? text.split(secret).join('[secret]') : text;
}

export async function startSmbProxy(): Promise<string> {
  const proxyUrl = await invoke<string>('start_smb_proxy');
  setSmbProxyBaseUrl(proxyUrl);
  console.info('SMB PROXY | Started |', loggableAddress(proxyUrl));
  return proxyUrl;
}

export function stopSmbProxy(): Promise<unknown> {
  return invoke('stop_smb_proxy');
}

/** The host to reach a library's server: its Tailscale address when only that answered. */
export function smbHostFor(library: LibraryRecord): string | undefined {
  if (library.lanAvailable === false && library.tailscaleAvailable === true) {
    if (!library.tailscaleIp) throw new Error(`SMB tailscale host is missing: ${library.libraryId}`);
    return library.tailscaleIp;
  }
  return library.host;
}

/** Registers the library's credentials with the SMB proxy and marks it reachable through it. */
export async function registerSmbLibrary(library: LibraryRecord): Promise<void> {
  await registerSmbCredentials({
    libraryId: library.libraryId,
    host: smbHostFor(library),
    share: library.share,
    username: library.username,
    password: library.password,
    port: library.port
  });
  updateLibrary(library.libraryId, { proxyAvailable: true });
}

async function registerAllSmbLibraries(): Promise<void> {
  // the passwords live in protected storage, not in the registry's web storage
  await loadLibrarySecrets();
  const libraries = listLibraries({ type: 'smb' });
  if (libraries.length === 0) {
    console.info('SMB: No libraries to register credentials');
    return;
  }
  const { errors } = await mapSeries(libraries, (library) => registerSmbLibrary(library), { strategy: 'collect' });
  if (errors.length === 0) return;
  for (const { item } of errors) updateLibrary(item.libraryId, { proxyAvailable: false });
  const list = errors.map(
    ({ item, error }) => `${item.libraryId}: ${typeof error === 'string' ? error : errorMessage(error)}`
  );
  throw new Error(`SMB proxy credentials failed: ${list.join(', ')}`);
}

export async function restartSmbProxy(stop = true): Promise<string> {
  if (stop) await stopSmbProxy();
  const baseUrl = await startSmbProxy();
  await registerAllSmbLibraries();
  return baseUrl;
}
