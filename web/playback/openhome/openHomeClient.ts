// The client of an OpenHome renderer: the renderer keeps a playlist of its own, which this client
// replaces or extends track by track through the Playlist service (each track with its DIDL-Lite
// document), and reads back through its identifiers. Position comes from the Time service and
// volume from the Volume service, or from RenderingControl on a renderer without one. Playlist
// faults become AV transport errors; the other services' failures pass unchanged.
import type { UpnpDeviceClient } from '$library/upnp/deviceClient';
import type { ArgumentValue } from '$library/upnp/soap';
import type { ExtraOptions, MediaInfo, PlaylistResponse, PositionInfo, TransportInfo } from '../facade/commandSet';
import type { QueueEntry } from '../state.svelte';
import { toAvTransportError } from '../upnp/avTransportErrors';
import { contentTypeOf } from '../upnp/contentType';
import {
  buildTrackDidl,
  DEFAULT_LOAD_OPTIONS,
  OPENHOME_TRANSPORT_STATES,
  parseTrackMetadata,
  toUpnpTime,
  type DidlTrackInfo
} from '../upnp/didl';
import { RENDERING_CONTROL, toProtocolEntry, type ProtocolEntry } from '../upnp/mediaRenderer';
import { decodeIdArray } from './idArray';

export const OPENHOME_PLAYLIST = 'urn:av-openhome-org:serviceId:Playlist';
export const OPENHOME_VOLUME = 'urn:av-openhome-org:serviceId:Volume';
export const OPENHOME_TIME = 'urn:av-openhome-org:serviceId:Time';

/** The pause after a stop and between the deletes of a playlist that is not empty yet. */
export const SETTLE_MS = 200;
const MAX_CLEARS = 5;

export interface OpenHomePlaylist extends PlaylistResponse {
  ids: number[];
  token: string;
  currentId: number;
}

export interface PlaylistEntry {
  uri: string;
  metadata?: DidlTrackInfo | Record<string, unknown>;
}

type Outputs = Record<string, string>;

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
const decimal = (text: string | undefined) => {
  const value = Number.parseInt(text ?? '', 10);
  return Number.isNaN(value) ? 0 : value;
};
const hasCode = (error: unknown, code: string) =>
  (error as { code?: unknown } | null)?.code === code || String((error as Error)?.message ?? error).includes(code);

export function createOpenHomeClient(device: UpnpDeviceClient, { player, playlist, device: deviceId }: ExtraOptions) {
  async function pl(action: string, args: Record<string, ArgumentValue> = {}): Promise<Outputs> {
    try {
      return await device.callAction(OPENHOME_PLAYLIST, action, args);
    } catch (error) {
      throw toAvTransportError(error);
    }
  }

  const time = () => device.callAction(OPENHOME_TIME, 'Time');

  /** One output of the Time action in seconds; 0 with a warning when it cannot be read. */
  async function timeField(name: 'Seconds' | 'Duration'): Promise<number> {
    try {
      return decimal((await time())[name]);
    } catch (error) {
      console.warn('OPENHOME | Time failed |', error);
      return 0;
    }
  }

  /** A Volume action, or its RenderingControl counterpart where the renderer has no Volume service. */
  async function withVolumeFallback<T>(primary: () => Promise<T>, fallback: () => Promise<T>, none: T): Promise<T> {
    try {
      return await primary();
    } catch (error) {
      if (!hasCode(error, 'ENOSERVICE')) throw error;
    }
    try {
      return await fallback();
    } catch (error) {
      console.warn('OPENHOME |', error);
      return none;
    }
  }

  async function getPlaylist(): Promise<OpenHomePlaylist> {
    const { Token = '', Array: array = '' } = await pl('IdArray');
    const { Value = '' } = await pl('Id');
    const ids = decodeIdArray(array);
    const current = Number(Value);
    return { ids, token: Token, currentId: ids.includes(current) ? current : 0 };
  }

  async function insertTrack(track: QueueEntry, afterId: number): Promise<number> {
    const Metadata = buildTrackDidl(track.href as string, track, {
      ...DEFAULT_LOAD_OPTIONS,
      contentType: contentTypeOf(track),
      player,
      playlist,
      device: deviceId
    });
    const { NewId = '' } = await pl('Insert', { AfterId: afterId, Uri: String(track.href), Metadata });
    return Number(NewId);
  }

  /** Inserts the tracks in order, each after the one before; answers the new ids, or the first failure. */
  async function insertAll(tracks: QueueEntry[], afterId: number): Promise<{ ids: number[]; error?: unknown }> {
    const ids: number[] = [];
    let after = afterId;
    for (const track of tracks) {
      try {
        after = await insertTrack(track, after);
      } catch (error) {
        return { ids, error };
      }
      ids.push(after);
    }
    return { ids };
  }

  async function clearPlaylistUntilEmpty(): Promise<void> {
    for (let i = 0; i < MAX_CLEARS; i++) {
      if ((await getPlaylist()).ids.length === 0) return;
      await wait(SETTLE_MS);
      await pl('DeleteAll');
    }
  }

  async function readPlaylistEntry(id: number): Promise<PlaylistEntry> {
    const { Uri = '', Metadata = '' } = await pl('Read', { Id: id });
    return Metadata ? { uri: Uri, metadata: await parseTrackMetadata(Metadata) } : { uri: Uri };
  }

  /** The track the renderer plays now, as its metadata reads back; nothing without one. */
  async function fetchCurrent(): Promise<Record<string, unknown> | null> {
    const { Value = '' } = await pl('Id');
    if (Value === '' || Value === '0') return null;
    const id = Number(Value);
    if (!(await getPlaylist()).ids.includes(id)) return null;
    try {
      const { metadata } = await readPlaylistEntry(id);
      return (metadata as Record<string, unknown> | undefined) ?? null;
    } catch (error) {
      console.warn('OPENHOME | fetchCurrent failed for ID:', id, (error as Error)?.message ?? error);
      return null;
    }
  }

  async function play(): Promise<Outputs> {
    return pl('Play');
  }

  async function stop(): Promise<void> {
    await pl('Stop');
  }

  return {
    isNative: true,
    device,

    async getSupportedProtocols(): Promise<ProtocolEntry[]> {
      const { Value = '' } = await pl('ProtocolInfo');
      return Value.split(',').map(toProtocolEntry);
    },

    async getTransportInfo(): Promise<TransportInfo> {
      const { Value = '' } = await pl('TransportState');
      return {
        CurrentTransportState: Object.hasOwn(OPENHOME_TRANSPORT_STATES, Value)
          ? OPENHOME_TRANSPORT_STATES[Value]
          : 'STOPPED',
        CurrentTransportStatus: 'OK',
        CurrentSpeed: '1'
      };
    },

    async getPositionInfo(): Promise<PositionInfo & Outputs> {
      try {
        const outputs = await time();
        return {
          RelTime: toUpnpTime(decimal(outputs.Seconds)),
          TrackDuration: toUpnpTime(decimal(outputs.Duration)),
          ...outputs
        };
      } catch (error) {
        console.warn('OPENHOME | Time failed |', error);
        return { RelTime: '00:00:00', TrackDuration: '00:00:00' };
      }
    },

    getPosition: () => timeField('Seconds'),
    getDuration: () => timeField('Duration'),

    getPlaylist,
    readPlaylistEntry,
    fetchCurrent,

    async getMediaInfo(): Promise<MediaInfo> {
      const track = await fetchCurrent();
      if (!track) return { current: null, player: '', playlist: '', device: '' };
      const { player: p, playlist: list, device: d, ...current } = track;
      const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));
      return { current, player: text(p), playlist: text(list), device: text(d) };
    },

    play,
    pause: async () => void (await pl('Pause')),
    stop,
    next: async () => void (await pl('Next')),
    previous: async () => void (await pl('Previous')),
    seek: (seconds: number) => pl('SeekSecondAbsolute', { Value: Math.max(0, Math.floor(seconds)), StreamId: 0 }),

    async seekIndex(index: number): Promise<void> {
      const { ids } = await getPlaylist();
      const id = ids[index];
      if (!id) return;
      await pl('SeekId', { Value: id });
      await play();
    },

    /**
     * Replaces the renderer's playlist with `tracks` and plays the one at `index`. A refused
     * insert ends the inserts quietly: the tracks before it stay on the renderer.
     */
    async setPlaylist(tracks: QueueEntry[], index = 0, autoplay = true): Promise<void> {
      await stop();
      await wait(SETTLE_MS);
      await pl('DeleteAll');
      if (tracks.length === 0) {
        await clearPlaylistUntilEmpty();
        return;
      }
      const { ids, error } = await insertAll(tracks, 0);
      if (error !== undefined) {
        console.warn('OPENHOME | Insert failed |', error);
        return;
      }
      const id = ids[index];
      if (autoplay && id !== undefined) {
        await pl('SeekId', { Value: id });
        await play();
      }
    },

    /** Appends `tracks` after the renderer's last entry; the first refused insert fails the call. */
    async addToPlaylist(tracks: QueueEntry[]): Promise<void> {
      const { ids } = await getPlaylist();
      const { error } = await insertAll(tracks, ids.at(-1) ?? 0);
      if (error !== undefined) throw error;
    },

    getVolume: () =>
      withVolumeFallback(
        async () => ({ volume: decimal((await device.callAction(OPENHOME_VOLUME, 'Volume')).Value) }),
        async () => ({
          volume: decimal(
            (await device.callAction(RENDERING_CONTROL, 'GetVolume', { InstanceID: 0, Channel: 'Master' }))
              .CurrentVolume
          )
        }),
        { volume: 0 }
      ),

    setVolume: (volume: number) =>
      withVolumeFallback(
        async () => void (await device.callAction(OPENHOME_VOLUME, 'SetVolume', { Value: volume })),
        async () =>
          void (await device.callAction(RENDERING_CONTROL, 'SetVolume', {
            InstanceID: 0,
            Channel: 'Master',
            DesiredVolume: volume
          })),
        undefined
      )
  };
}

export type OpenHomeClient = ReturnType<typeof createOpenHomeClient>;
