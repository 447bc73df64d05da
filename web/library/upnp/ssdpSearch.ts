// One SSDP search for root devices through the native side, with the description of each
// answering device read once.
//
// What devices answer is data: the native side passes on only answers from local-network senders
// whose description lives at the sender's own address; here only http descriptions at
// local-network IP addresses are read, each address once per search, at most
// MAX_DEVICES_PER_SEARCH per search. A description that cannot be read is skipped with a log line
// and the search goes on; the failures of one search make one toast at its end.
import { invoke, listen } from '$shell/native';
import { toastQueue } from '$shell/toasts.svelte';
import { errorMessage } from '$shell/errors';
import { failureText } from '$shell/failureText';
import { hostnameOf } from '$shell/values';
import { createUpnpDeviceClient } from './deviceClient';
import { MEDIA_SERVER_DEVICE_TYPE, OPENHOME_SOURCE_DEVICE_TYPE } from './names';
import type { DeviceDescription } from './descriptions';

export interface SsdpResponse {
  location: string;
  search_target?: string;
  server?: string;
  usn?: string;
}

export interface DiscoveredDevice {
  device: DeviceDescription;
  deviceType?: string;
  friendlyName?: string;
  location: string;
  server?: string;
  ip: string;
}

/** Descriptions read per search: more answers than a home network has devices are ignored. */
export const MAX_DEVICES_PER_SEARCH = 32;

export const isMediaServer = (deviceType: unknown) => deviceType === MEDIA_SERVER_DEVICE_TYPE;
export const isOpenHomeSource = (deviceType: unknown) => deviceType === OPENHOME_SOURCE_DEVICE_TYPE;

/** The event's payload: a record, or a text holding one; nothing without a usable address. */
export function parseSsdpResponse(payload: unknown): SsdpResponse | undefined {
  let value = payload;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  if (value === null || typeof value !== 'object') return undefined;
  const { location } = value as { location?: unknown };
  if (typeof location !== 'string' || !isLocalNetworkLocation(location)) return undefined;
  return value as SsdpResponse;
}

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.\d{1,3}\.\d{1,3}$/;

/**
 * Whether a description address is plain http at an IP literal of loopback, a link-local or a
 * private range. The native search passes on only answers whose LOCATION names the sender's own
 * address; this keeps a name or a public address from being read even so.
 */
function isLocalNetworkLocation(location: string): boolean {
  let url: URL;
  try {
    url = new URL(location);
  } catch {
    return false;
  }
  if (url.protocol !== 'http:' || url.username || url.password) return false;
  const v4 = IPV4.exec(url.hostname);
  if (v4) {
    const [a, b] = [Number(v4[1]), Number(v4[2])];
    return (
      a === 127 || a === 10 || (a === 169 && b === 254) || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168)
    );
  }
  if (!url.hostname.startsWith('[')) return false;
  // The URL parser has written the literal in its compressed lower-case form.
  const v6 = url.hostname.slice(1, -1);
  return v6 === '::1' || /^fe[89ab][0-9a-f]:/.test(v6) || /^f[cd][0-9a-f]{2}:/.test(v6);
}

/**
 * Runs one search (about five seconds) and hands each answering device to `onDevice`, once per
 * description address. Resolves when the search command and every handling it started have
 * ended and the listeners are removed; rejects with the search command's failure.
 */
export async function runSsdpScan(onDevice: (device: DiscoveredDevice) => unknown): Promise<void> {
  const seen = new Set<string>();
  const handlings: Promise<void>[] = [];
  // the log keeps each failure's own text; the one toast says what failed in words for people
  const failures: string[] = [];
  const fail = (context: string, failure: unknown) => {
    console.warn(`SSDP | ${context} skipped |`, errorMessage(failure));
    failures.push(failureText(context, failure));
  };

  async function handle(answer: SsdpResponse): Promise<void> {
    const device = await createUpnpDeviceClient({ url: answer.location }).getDeviceDescription();
    await onDevice({
      device,
      deviceType: device.deviceType,
      friendlyName: device.friendlyName,
      location: answer.location,
      server: answer.server,
      ip: hostnameOf(answer.location)
    });
  }

  const unlisteners = await Promise.all([
    listen<unknown>('ssdp-response', ({ payload }) => {
      const answer = parseSsdpResponse(payload);
      if (!answer || seen.has(answer.location) || seen.size >= MAX_DEVICES_PER_SEARCH) return;
      seen.add(answer.location);
      handlings.push(handle(answer).catch((failure) => fail('SSDP Response', failure)));
    }),
    listen<unknown>('airplay-response', ({ payload }) => console.info('FOUND | AIRPLAY |', payload)),
    listen<unknown>('ssdp-error', ({ payload }) => fail('SSDP Error', payload))
  ]);
  try {
    await invoke('start_ssdp_raw_scan');
  } finally {
    for (const unlisten of unlisteners) {
      try {
        unlisten();
      } catch {
        // a listener that is gone already
      }
    }
    await Promise.all(handlings);
    if (failures.length > 0) {
      const more = failures.length > 1 ? ` (+${failures.length - 1})` : '';
      toastQueue.push({ type: 'warn', message: `${failures[0]}${more}` });
    }
  }
}
