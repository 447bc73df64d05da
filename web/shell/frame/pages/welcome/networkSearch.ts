// The network search of the welcome page: one SSDP search for root devices through the native
// side, each answering device's description read once, and every UPnP media server registered
// as a library of type `dlna`. Renderers found by the same search are left to playback's
// renderer registry.
import { invoke, listen } from '$shell/native';
import { captureEvent } from '$shell/analytics';
import { toastQueue } from '$shell/toasts.svelte';
import { errorMessage } from '$shell/errors';
import { addLibrary } from '$library/registry.svelte';
import { createUpnpDeviceClient, MEDIA_SERVER_DEVICE_TYPE } from '$library/upnp/deviceClient';
import type { DeviceDescription } from '$library/upnp/descriptions';

export interface SsdpResponse {
  location: string;
  search_target?: string;
  server?: string;
  usn?: string;
}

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
  if (typeof location !== 'string') return undefined;
  try {
    const protocol = new URL(location).protocol;
    if (protocol !== 'http:' && protocol !== 'https:') return undefined;
  } catch {
    return undefined;
  }
  return value as SsdpResponse;
}

/** Registers the device when it is a media server; answers whether it is one. */
function registerMediaServer(device: DeviceDescription, answer: SsdpResponse): boolean {
  if (device.deviceType !== MEDIA_SERVER_DEVICE_TYPE || !device.UDN) return false;
  const { icons: _icons, services: _services, ...fields } = device;
  const { added } = addLibrary({
    ...fields,
    libraryId: device.UDN,
    type: 'dlna',
    href: answer.location,
    server: answer.server,
    ip: new URL(answer.location).hostname
  });
  console.info('SSDP |', added ? 'Added' : 'Already exists', device.friendlyName ?? device.UDN);
  return true;
}

/**
 * Runs the search (about five seconds) and resolves when it and every description read have
 * ended, with the number of media servers seen. A description that cannot be read, and an
 * `ssdp-error` event, become toasts and do not end the search; a failing search command rejects.
 */
export async function searchMediaServers(): Promise<number> {
  captureEvent('ssdp_scan_setup', { scanTarget: 'libraries' });
  const seen = new Set<string>();
  const reads: Promise<void>[] = [];
  let servers = 0;
  const stopResponses = await listen<unknown>('ssdp-response', ({ payload }) => {
    const answer = parseSsdpResponse(payload);
    if (!answer || seen.has(answer.location)) return;
    seen.add(answer.location);
    reads.push(
      readDescription(answer.location).then(
        (device) => {
          if (registerMediaServer(device, answer)) servers += 1;
        },
        (failure) => {
          toastQueue.push({ type: 'warning', message: `SSDP RESPONSE | ${errorMessage(failure)}` });
        }
      )
    );
  });
  const stopErrors = await listen<unknown>('ssdp-error', ({ payload }) => {
    toastQueue.push({ type: 'warning', message: `SSDP ERROR | ${errorMessage(payload)}` });
  });
  try {
    await invoke('start_ssdp_raw_scan');
    await Promise.all(reads);
  } finally {
    stopResponses();
    stopErrors();
  }
  captureEvent('ssdp_devices_completed', { scan_target: 'libraries', libraries_count: servers, renderers_count: 0, total_count: servers });
  return servers;
}
