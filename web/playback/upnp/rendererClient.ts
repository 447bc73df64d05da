// The renderer client the facade drives a network renderer through, by its device type: an
// OpenHome renderer keeps a playlist of its own (../openhome). A MediaRenderer holds only a
// current and a next track, so the playlist operations are laid over the facade's stored queue:
// the renderer plays the entry at an index, is handed the entry after it for a gapless change,
// and the current entry is the stored entry whose address the renderer reports.
import {
  createUpnpDeviceClient,
  upnpHttp,
  type UpnpDeviceClient,
  type UpnpTransport
} from '$library/upnp/deviceClient';
import { OPENHOME_SOURCE_DEVICE_TYPE } from '$library/upnp/names';
import { createOpenHomeClient } from '../openhome/openHomeClient';
import { STORED_QUEUE, type ExtraOptions, type JsonStorage, type RendererClient } from '../facade/commandSet';
import type { QueueEntry } from '../state.svelte';
import { contentTypeOf } from './contentType';
import { DEFAULT_LOAD_OPTIONS } from './didl';
import { createMediaRendererClient, MEDIA_RENDERER_DEVICE_TYPE, type MediaRendererClient } from './mediaRenderer';

const SET_NEXT = 'SetNextAVTransportURI';

// The device clients in use, by transport and renderer address: a renderer's device and service
// descriptions are read once, not again before every command (each command builds its renderer
// client anew). A failed request forgets the address's client, so a renderer that came back
// changed is read afresh.
const deviceClients = new WeakMap<UpnpTransport, Map<string, UpnpDeviceClient>>();

function forgetting(clients: Map<string, UpnpDeviceClient>, address: string, device: UpnpDeviceClient) {
  const forget = (error: unknown): never => {
    if (clients.get(address) === wrapped) clients.delete(address);
    throw error;
  };
  const wrapped: UpnpDeviceClient = {
    get deviceDescription() {
      return device.deviceDescription;
    },
    get serviceDescriptions() {
      return device.serviceDescriptions;
    },
    getDeviceDescription: () => device.getDeviceDescription().catch(forget),
    getServiceDescription: (serviceId) => device.getServiceDescription(serviceId).catch(forget),
    callAction: (serviceId, action, args) => device.callAction(serviceId, action, args).catch(forget),
    ...(device.callActionThen && {
      callActionThen: (serviceId, first, second) => device.callActionThen!(serviceId, first, second).catch(forget)
    })
  };
  return wrapped;
}

/** The device client of the renderer at `address` over `http`, kept while its requests succeed. */
export function deviceClientFor(address: string, http: UpnpTransport): UpnpDeviceClient {
  let clients = deviceClients.get(http);
  if (!clients) deviceClients.set(http, (clients = new Map()));
  let client = clients.get(address);
  if (!client) {
    client = forgetting(clients, address, createUpnpDeviceClient({ url: address, http }));
    clients.set(address, client);
  }
  return client;
}

export function createRendererClient({
  address,
  extraOptions,
  deviceType,
  storage,
  http = upnpHttp
}: {
  address: string;
  extraOptions: ExtraOptions;
  deviceType?: string;
  storage: JsonStorage;
  http?: UpnpTransport;
}): RendererClient {
  const device = deviceClientFor(address, http);
  if (deviceType === MEDIA_RENDERER_DEVICE_TYPE)
    return queueBackedClient(createMediaRendererClient(device), extraOptions, storage);
  if (deviceType === OPENHOME_SOURCE_DEVICE_TYPE) return createOpenHomeClient(device, extraOptions);
  throw new Error(`Unsupported deviceType: ${deviceType}`);
}

export function queueBackedClient(
  renderer: MediaRendererClient,
  { player, playlist, device }: ExtraOptions,
  storage: JsonStorage
): RendererClient {
  const storedQueue = (): QueueEntry[] => {
    const stored = storage.readJson(STORED_QUEUE);
    return Array.isArray(stored) ? (stored as QueueEntry[]) : [];
  };

  const options = (track: QueueEntry, autoplay: boolean) => ({
    ...DEFAULT_LOAD_OPTIONS,
    contentType: contentTypeOf(track),
    player,
    playlist,
    device,
    autoplay
  });

  const hrefOf = (track: QueueEntry | undefined): string => {
    if (!track?.href) throw new Error(`Track has no address: ${track?.trackId ?? 'none'}`);
    return track.href;
  };

  /** Hands over the entry after `index`, where there is one and the renderer can take it. */
  async function handNext(list: QueueEntry[], index: number): Promise<void> {
    const next = list[index + 1];
    if (!next?.href || !(await renderer.offers(SET_NEXT))) return;
    try {
      await renderer.loadNext(next.href, next, options(next, false));
    } catch (error) {
      // the current track plays on; the renderer stops at its end
      console.warn('UPNP RENDERER | next track not handed over |', error);
    }
  }

  async function playAt(list: QueueEntry[], index: number, autoPlay: boolean): Promise<void> {
    const track = list[index];
    if (!track) {
      await renderer.stop();
      return;
    }
    await renderer.load(hrefOf(track), track, options(track, autoPlay));
    await handNext(list, index);
  }

  /** The stored queue, the index of the entry the renderer plays (-1 for none) and its next address. */
  async function position() {
    const { CurrentURI = '', NextURI = '' } = (await renderer.getMediaInfo({ parse: false })) as Record<string, string>;
    const list = storedQueue();
    const index = CurrentURI === '' ? -1 : list.findIndex((entry) => entry.href === CurrentURI);
    return { list, index, current: CurrentURI, nextLoaded: NextURI !== '' && NextURI !== 'NOT_IMPLEMENTED' };
  }

  /** After the renderer has moved on by itself, the entry after its new current one follows. */
  async function keepNextHandedOver(): Promise<ReturnType<typeof position>> {
    const state = await position();
    if (state.index >= 0 && !state.nextLoaded) await handNext(state.list, state.index);
    return state;
  }

  return {
    isNative: false,
    play: () => renderer.play(),
    pause: () => renderer.pause(),
    stop: () => renderer.stop(),
    seek: (seconds) => renderer.seek(seconds),
    getVolume: () => renderer.getVolume(),
    setVolume: (volume) => renderer.setVolume(volume),
    getSupportedProtocols: () => renderer.getSupportedProtocols(),

    async seekIndex(index) {
      const list = storedQueue();
      if (!list[index]) throw new Error('Index out of bounds');
      await playAt(list, index, true);
    },

    setPlaylist: (tracks, index = 0, autoPlay = true) => playAt(tracks, index, autoPlay),

    async addToPlaylist() {
      // the stored queue already holds the new tracks; the renderer needs only its next one
      await keepNextHandedOver();
    },

    async getTransportInfo() {
      const { CurrentTransportState = '', CurrentTransportStatus, CurrentSpeed } = await renderer.getTransportInfo();
      return { CurrentTransportState, CurrentTransportStatus, CurrentSpeed };
    },

    async getPositionInfo() {
      const { RelTime = '00:00:00', TrackDuration = '00:00:00' } = await renderer.getPositionInfo();
      return { RelTime, TrackDuration };
    },

    async getMediaInfo() {
      const { current } = await renderer.getMediaInfo();
      const record = current ?? {};
      const text = (value: unknown) => (value === undefined ? undefined : String(value));
      return {
        current: record,
        player: text(record.player),
        playlist: text(record.playlist),
        device: text(record.device)
      };
    },

    /**
     * The stored queue as the playlist (empty while the renderer has nothing loaded) and the
     * entry the renderer plays; a track that is not in the queue (another device's) stands as
     * its address, so the queue neither moves nor stops it.
     */
    async getPlaylist() {
      const { list, index, current } = await keepNextHandedOver();
      return {
        ids: current === '' ? [] : list.map((entry) => entry.trackId),
        currentId: index >= 0 ? list[index].trackId : current || 0,
        index
      };
    }
  };
}
