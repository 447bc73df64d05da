// The ingestion page bundle and the step of the page that adds a media server by its address:
// its description at port 8200 names the library.
import '../ingest/pageEntry';
import { addLibrary } from '../../../web/library/registry.svelte';
import { mediaServerDescriptionUrl } from '../../../web/library/dlna/mediaServerSource';
import { createUpnpDeviceClient } from '../../../web/library/upnp/deviceClient';
import { readDeviceDescription } from '../../../web/library/upnp/descriptions';

const page = globalThis as unknown as { korvelIngest: Record<string, unknown> };
page.korvelIngest.addDlnaLibrary = async (ip: string) => {
  const href = mediaServerDescriptionUrl(ip);
  const device = await createUpnpDeviceClient({ url: href }).getDeviceDescription();
  if (!device.UDN) throw new Error(`Media server at ${ip} has no UDN`);
  addLibrary({ libraryId: device.UDN, type: 'dlna', ip, href, friendlyName: device.friendlyName, enabled: true });
  return { libraryId: device.UDN, friendlyName: device.friendlyName, deviceType: device.deviceType };
};

/** Reads a description text with the web engine's own DOM parser. */
page.korvelIngest.readDeviceDescription = async (text: string, url: string) => readDeviceDescription(text, url);
