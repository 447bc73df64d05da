// Device discovery: a pass over one SSDP search that registers every UPnP media server as a
// disabled library of type `dlna` and every OpenHome source as a renderer, as its target asks.
import { captureEvent } from '$shell/analytics';
import { addLibrary } from '$library/registry.svelte';
import { isMediaServer, isOpenHomeSource, runSsdpScan, type DiscoveredDevice } from '$library/upnp/ssdpSearch';
import { addDiscoveredRenderer, resetRenderersKeepingSelected } from './renderers.svelte';

export type ScanTarget = 'all' | 'libraries' | 'renderers';

/** The library record of a discovered media server: its description's fields and where it answered. */
function libraryRecord({ device, location, server, ip }: DiscoveredDevice) {
  const { icons: _icons, services: _services, ...fields } = device;
  return { ...fields, libraryId: device.UDN, type: 'dlna' as const, href: location, server, ip };
}

/**
 * One discovery pass for `scanTarget`: the renderer list starts again from the local renderer
 * and the renderer in use, then media servers become libraries and OpenHome sources renderers,
 * as the target asks. Rejects as the search does.
 */
export async function discoverNetwork(scanTarget: ScanTarget = 'all'): Promise<void> {
  resetRenderersKeepingSelected();
  const counts = { libraries: 0, renderers: 0 };
  captureEvent('ssdp_scan_setup', { scanTarget });
  console.info('SSDP-SCAN | Setup |', { scanTarget });
  await runSsdpScan((found) => {
    if (isMediaServer(found.deviceType) && scanTarget !== 'renderers') {
      counts.libraries += 1;
      const { added } = addLibrary(libraryRecord(found));
      console.info(`SSDP-SCAN | Library: ${added ? 'Added' : 'Already exists'}`, {
        libraryId: found.device.UDN,
        friendlyName: found.friendlyName,
        ip: found.ip
      });
    }
    if (isOpenHomeSource(found.deviceType) && scanTarget !== 'libraries') {
      counts.renderers += 1;
      addDiscoveredRenderer(found);
    }
  });
  captureEvent('ssdp_devices_completed', {
    scan_target: scanTarget,
    libraries_count: counts.libraries,
    renderers_count: counts.renderers,
    total_count: counts.libraries + counts.renderers
  });
}
