// The client of a UPnP AV MediaRenderer: its AVTransport, RenderingControl and ConnectionManager
// actions through one device client, each track handed over with its DIDL-Lite document.
// AVTransport faults become AV transport errors; the other services' failures pass unchanged.
import type { UpnpDeviceClient } from '$library/upnp/deviceClient';
import { AV_TRANSPORT, CONNECTION_MANAGER, MEDIA_RENDERER_DEVICE_TYPE, RENDERING_CONTROL } from '$library/upnp/names';
import type { ArgumentValue } from '$library/upnp/soap';
import { fromUpnpTime } from '$shell/clockTime';
import { toAvTransportError } from './avTransportErrors';
import { buildTrackDidl, parseTrackMetadata, toUpnpTime, type DidlTrack, type TrackDidlOptions } from './didl';

export { MEDIA_RENDERER_DEVICE_TYPE, AV_TRANSPORT, RENDERING_CONTROL, CONNECTION_MANAGER };
export const NOT_IMPLEMENTED = 'NOT_IMPLEMENTED';

export interface ProtocolEntry {
  protocol: string;
  network: string;
  contentFormat: string;
  additionalInfo: string;
}

export type LoadOptions = TrackDidlOptions & { autoplay?: boolean };
type Outputs = Record<string, string>;

export interface ParsedMediaInfo {
  current?: Record<string, unknown>;
  next?: Record<string, unknown>;
  [output: string]: unknown;
}

/** One protocol-info entry: its first four colon-separated pieces. */
export function toProtocolEntry(entry: string): ProtocolEntry {
  const [protocol = '', network = '', contentFormat = '', additionalInfo = ''] = entry.split(':');
  return { protocol, network, contentFormat, additionalInfo };
}

export function createMediaRendererClient(device: UpnpDeviceClient) {
  const INSTANCE = { InstanceID: 0 };

  async function avt(action: string, args: Record<string, ArgumentValue> = {}): Promise<Outputs> {
    try {
      return await device.callAction(AV_TRANSPORT, action, { ...INSTANCE, ...args });
    } catch (error) {
      throw toAvTransportError(error);
    }
  }

  /** Two AVTransport actions, the second sent by the shell as soon as the first has succeeded. */
  async function avtThen(
    first: string,
    firstArgs: Record<string, ArgumentValue>,
    second: string,
    secondArgs: Record<string, ArgumentValue>
  ): Promise<[Outputs, Outputs]> {
    if (!device.callActionThen) return [await avt(first, firstArgs), await avt(second, secondArgs)];
    try {
      return await device.callActionThen(
        AV_TRANSPORT,
        { action: first, args: { ...INSTANCE, ...firstArgs } },
        { action: second, args: { ...INSTANCE, ...secondArgs } }
      );
    } catch (error) {
      throw toAvTransportError(error);
    }
  }

  async function getMediaInfo({ parse = true }: { parse?: boolean } = {}): Promise<ParsedMediaInfo> {
    const outputs = await avt('GetMediaInfo');
    if (!parse) return outputs;
    const { CurrentURIMetaData, NextURIMetaData, ...rest } = outputs;
    const info: ParsedMediaInfo = { ...rest };
    if (CurrentURIMetaData) info.current = (await parseTrackMetadata(CurrentURIMetaData)) as Record<string, unknown>;
    if (NextURIMetaData && NextURIMetaData !== NOT_IMPLEMENTED)
      info.next = (await parseTrackMetadata(NextURIMetaData)) as Record<string, unknown>;
    return info;
  }

  const client = {
    device,

    async getSupportedProtocols(): Promise<ProtocolEntry[]> {
      const { Sink = '' } = await device.callAction(CONNECTION_MANAGER, 'GetProtocolInfo');
      return Sink.split(',').map(toProtocolEntry);
    },

    getTransportInfo: () => avt('GetTransportInfo'),

    async getPositionInfo({ parse = true }: { parse?: boolean } = {}): Promise<Outputs> {
      const outputs = await avt('GetPositionInfo');
      return parse ? { RelTime: outputs.RelTime, TrackDuration: outputs.TrackDuration } : outputs;
    },

    async getPosition(): Promise<number> {
      return fromUpnpTime((await avt('GetPositionInfo')).RelTime);
    },

    getMediaInfo,

    async getDuration(): Promise<number> {
      return fromUpnpTime((await avt('GetMediaInfo')).MediaDuration);
    },

    async getPlaylist(): Promise<Record<string, unknown>[]> {
      const { current, next } = await getMediaInfo();
      return [current, next].filter((track) => track !== undefined);
    },

    async load(uri: string, track: DidlTrack, options: LoadOptions): Promise<unknown> {
      performance.mark('korvel-renderer-load');
      const CurrentURIMetaData = buildTrackDidl(uri, track, options);
      const load = { CurrentURI: uri, CurrentURIMetaData };
      if (options.autoplay !== true) {
        const result = await avt('SetAVTransportURI', load);
        performance.mark('korvel-renderer-loaded');
        return result;
      }
      // Play follows from the shell the moment the renderer has taken the address: no round trip
      // through the page between the two, whose thread may be busy just then
      const [result] = await avtThen('SetAVTransportURI', load, 'Play', { Speed: 1 });
      performance.mark('korvel-renderer-play');
      return result;
    },

    /**
     * Hands the renderer the track to follow the current one without a gap. A renderer that
     * answers Action Failed gets it as the current track instead.
     */
    async loadNext(uri: string, track: DidlTrack, options: LoadOptions): Promise<unknown> {
      const NextURIMetaData = buildTrackDidl(uri, track, options);
      try {
        return await avt('SetNextAVTransportURI', { NextURI: uri, NextURIMetaData });
      } catch (error) {
        console.warn('UPNP RENDERER | SetNextAVTransportURI failed |', error);
        if ((error as { code?: unknown }).code !== 'AVT_501') throw error;
        return client.load(uri, track, options);
      }
    },

    play: () => avt('Play', { Speed: 1 }),
    pause: async () => void (await avt('Pause')),
    stop: async () => void (await avt('Stop')),
    next: async () => void (await avt('Next')),
    seek: (seconds: number) => avt('Seek', { Unit: 'REL_TIME', Target: toUpnpTime(seconds) }),

    async getVolume(): Promise<{ volume: number }> {
      const { CurrentVolume } = await device.callAction(RENDERING_CONTROL, 'GetVolume', {
        ...INSTANCE,
        Channel: 'Master'
      });
      return { volume: Number.parseInt(CurrentVolume, 10) };
    },

    async setVolume(volume: number): Promise<void> {
      await device.callAction(RENDERING_CONTROL, 'SetVolume', {
        ...INSTANCE,
        Channel: 'Master',
        DesiredVolume: volume
      });
    },

    /** Whether the renderer's AVTransport declares the action (gapless hand-over needs SetNextAVTransportURI). */
    async offers(action: string): Promise<boolean> {
      const description = await device.getServiceDescription(AV_TRANSPORT);
      return Object.hasOwn(description.actions, action);
    }
  };
  return client;
}

export type MediaRendererClient = ReturnType<typeof createMediaRendererClient>;
