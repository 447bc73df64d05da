// The computer's own player behind the renderer client operations: each operation is one or two
// native player commands, with transforms between the player's records and the facade's.
import { invoke } from '$shell/native';
import { formatSeconds } from '$shell/values';
import {
  createRendererCommands,
  webStorageJson,
  type ExtraOptions,
  type JsonStorage,
  type Player,
  type PlaylistResponse,
  type PositionInfo,
  type RendererClient
} from './commandSet';
import type { QueueEntry } from '../state.svelte';

export const NATIVE_PLAYER_NAME = 'Korvel-Native';
/** The transport status of a native player that has no output device to play through. */
export const OUTPUT_MISSING = 'ERROR_OCCURRED';

/** The native player's track record. */
export interface TrackItem {
  url: string;
  id: string;
  title: string;
  artist: string;
  album: string;
  artwork: string;
}

type InvokeFn = (command: string, args?: Record<string, unknown>) => Promise<unknown>;
type NativeTrackList = { tracks?: { id?: unknown }[] | null; track?: { id?: unknown } | null; index?: number };

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * A queue item or track record as the native player takes it: the address with every "file://"
 * removed (a file address becomes a plain path), and every text present, empty when the item
 * has none, since the player refuses a record that lacks one.
 */
export function toNativeTrack(item: QueueEntry): TrackItem {
  return {
    url: text(item.href).replaceAll('file://', ''),
    id: text(item.trackId),
    title: text(item.title),
    artist: text(item.artist),
    album: text(item.album),
    artwork: text(item.albumArt)
  };
}

const defaultPlaylistResponse = ({ tracks, track, index }: NativeTrackList): PlaylistResponse => ({
  ids: (tracks ?? []).map((entry) => entry.id),
  currentId: track?.id || 0,
  index
});

export interface InvokePlayerOptions {
  invokeFn: InvokeFn;
  name: string;
  transformTrack?: (item: QueueEntry) => unknown;
  transformVolume?: (volume: number) => { volume: number };
  transformPosition?: (answer: Record<string, number | undefined>) => PositionInfo;
  transformPlaylistResponse?: (answer: NativeTrackList) => PlaylistResponse;
}

export function createInvokePlayer({
  invokeFn,
  name,
  transformTrack = (item) => item,
  transformVolume = (volume) => ({ volume }),
  transformPosition = ({ currentTime, duration }) => ({
    RelTime: formatSeconds(currentTime ?? 0),
    TrackDuration: formatSeconds(duration ?? 0)
  }),
  transformPlaylistResponse = defaultPlaylistResponse
}: InvokePlayerOptions): { init(options: { extraOptions: ExtraOptions; storage?: JsonStorage }): Player } {
  function clientFor(extraOptions: ExtraOptions): RendererClient {
    return {
      isNative: true,
      play: async () => void (await invokeFn('play')),
      pause: async () => void (await invokeFn('pause')),
      stop: async () => void (await invokeFn('stop')),
      async seek(seconds) {
        await invokeFn('seek', { position: seconds });
        return seconds;
      },
      seekIndex: async (index) => void (await invokeFn('seek_index', { index })),
      async setPlaylist(tracks, index = 0, autoPlay = true) {
        console.info('BACKEND SHARED | setPlaylist', { index, autoPlay });
        return invokeFn('set_playlist', { tracks: tracks.map(transformTrack), index, autoPlay });
      },
      addToPlaylist: (tracks) => invokeFn('add_to_playlist', { tracks: tracks.map(transformTrack) }),
      async getVolume() {
        const { volume } = (await invokeFn('get_volume')) as { volume: number };
        return transformVolume(volume);
      },
      setVolume: (volume) => invokeFn('set_volume', { volume }),
      async getTransportInfo() {
        const { state, error } = (await invokeFn('get_transport_info')) as { state: string; error?: string };
        // the player keeps its place without an output device and tells why nothing sounds
        return error
          ? { CurrentTransportState: state, CurrentTransportStatus: OUTPUT_MISSING }
          : { CurrentTransportState: state };
      },
      async getPositionInfo() {
        try {
          return transformPosition((await invokeFn('get_position')) as Record<string, number>);
        } catch (error) {
          console.warn('NODE PLAYER | get_position failed |', error);
          return { RelTime: '00:00', TrackDuration: '00:00' };
        }
      },
      async getPlaylist() {
        const { tracks } = (await invokeFn('get_playlist')) as NativeTrackList;
        const { track, index } = (await invokeFn('get_current_track')) as NativeTrackList;
        return transformPlaylistResponse({ tracks, track, index });
      },
      async getMediaInfo() {
        const { track } = (await invokeFn('get_current_track')) as NativeTrackList;
        return {
          current: (track ?? {}) as Record<string, unknown>,
          player: name,
          playlist: extraOptions.playlist ?? '',
          device: extraOptions.device ?? ''
        };
      }
    };
  }

  return {
    init({ extraOptions, storage = webStorageJson }) {
      const commands = createRendererCommands({ client: clientFor(extraOptions), storage });
      const run = (command: string, parameters?: unknown) => {
        const handler = Object.hasOwn(commands, command) ? commands[command] : undefined;
        if (!handler) return Promise.reject(new Error(`Not supported by ${name} player: ${command}`));
        return (handler as (parameters?: unknown) => Promise<unknown>)(parameters);
      };
      return { put: run, get: run };
    }
  };
}

/** The computer's own player, through the native player commands. */
export function createNativePlayer({ extraOptions }: { rendererHref: string; extraOptions: ExtraOptions }): Player {
  return createInvokePlayer({
    invokeFn: (command, args) => invoke(command, args),
    name: NATIVE_PLAYER_NAME,
    transformTrack: toNativeTrack,
    transformVolume: (volume) => ({ volume: Math.round(volume) }),
    transformPosition: ({ position, duration }) => ({
      RelTime: formatSeconds(position ?? 0),
      TrackDuration: formatSeconds(duration ?? 0)
    }),
    transformPlaylistResponse: ({ tracks, track, index }) => ({
      ids: (tracks ?? []).map((entry) => entry.id),
      currentId: track ? track.id : 0,
      index
    })
  }).init({ extraOptions });
}
