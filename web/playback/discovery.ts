// Device discovery, for now the network search of the welcome page: one SSDP search for root
// devices through the native side, each answering device's description read once; every UPnP media server is registered as
// a library of type `dlna` and every OpenHome source joins playback's renderer registry. The
// native side passes on only answers from local-network senders whose description lives at the
// sender's own address; here only http descriptions at local-network IP addresses are read, at
// most MAX_DEVICES_PER_SEARCH per search, and the failures of one search make one toast.
import { invoke, listen } from '$shell/native';
import { captureEvent } from '$shell/analytics';
import { toastQueue } from '$shell/toasts.svelte';
import { errorMessage } from '$shell/errors';
import { addLibrary } from '$library/registry.svelte';
import {
  createUpnpDeviceClient,
  MEDIA_SERVER_DEVICE_TYPE,
  OPENHOME_SOURCE_DEVICE_TYPE
} from '$library/upnp/deviceClient';
import { addDiscoveredRenderer } from './renderers.svelte';
import type { DeviceDescription } from '$library/upnp/descriptions';

export interface SsdpResponse {
  location: string;
  search_target?: string;
  server?: string;
  usn?: string;
}

/** Descriptions read per search: more answers than a home network has devices are ignored. */
export const MAX_DEVICES_PER_SEARCH = 32;

const readDescription = (location: string) => createUpnpDeviceClient({ url: location }).getDeviceDescription();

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

type Found = 'libraries' | 'renderers' | undefined;

/** Registers a media server as a library and an OpenHome source as a renderer; others are left. */
function registerDevice(device: DeviceDescription, answer: SsdpResponse): Found {
  const ip = new URL(answer.location).hostname;
  if (device.deviceType === OPENHOME_SOURCE_DEVICE_TYPE) {
    addDiscoveredRenderer({
      location: answer.location,
      friendlyName: device.friendlyName,
      deviceType: device.deviceType,
      server: answer.server,
      ip
    });
    return 'renderers';
  }
  if (device.deviceType !== MEDIA_SERVER_DEVICE_TYPE || !device.UDN) return undefined;
  const { icons: _icons, services: _services, ...fields } = device;
  const { added } = addLibrary({
    ...fields,
    libraryId: device.UDN,
    type: 'dlna',
    href: answer.location,
    server: answer.server,
    ip
  });
  console.info('SSDP |', added ? 'Added' : 'Already exists', device.friendlyName ?? device.UDN);
  return 'libraries';
}

/**
 * Runs the search (about five seconds) and resolves when it and every description read have
 * ended, with the numbers of media servers and renderers seen. Descriptions that cannot be read
 * and `ssdp-error` events do not end the search; together they become one toast at its end. A
 * failing search command rejects.
 */
export async function searchNetwork(): Promise<{ libraries: number; renderers: number }> {
  captureEvent('ssdp_scan_setup', { scanTarget: 'all' });
  const seen = new Set<string>();
  const reads: Promise<void>[] = [];
  const counts = { libraries: 0, renderers: 0 };
  const failures: string[] = [];
  const stopResponses = await listen<unknown>('ssdp-response', ({ payload }) => {
    const answer = parseSsdpResponse(payload);
    if (!answer || seen.has(answer.location) || seen.size >= MAX_DEVICES_PER_SEARCH) return;
    seen.add(answer.location);
    reads.push(
      readDescription(answer.location).then(
        (device) => {
          const found = registerDevice(device, answer);
          if (found) counts[found] += 1;
        },
        (failure) => {
          failures.push(`SSDP RESPONSE | ${errorMessage(failure)}`);
        }
      )
    );
  });
  const stopErrors = await listen<unknown>('ssdp-error', ({ payload }) => {
    failures.push(`SSDP ERROR | ${errorMessage(payload)}`);
  });
  try {
    await invoke('start_ssdp_raw_scan');
    await Promise.all(reads);
  } finally {
    stopResponses();
    stopErrors();
    if (failures.length > 0) {
      const more = failures.length > 1 ? ` (and ${failures.length - 1} more)` : '';
      toastQueue.push({ type: 'warning', message: `${failures[0]}${more}` });
    }
  }
  const { libraries, renderers } = counts;
  captureEvent('ssdp_devices_completed', {
    scan_target: 'all',
    libraries_count: libraries,
    renderers_count: renderers,
    total_count: libraries + renderers
  });
  return counts;
}
