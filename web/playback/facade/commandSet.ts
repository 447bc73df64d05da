// The command set every player kind offers: each playback action is a named command with a
// parameters record, built over the renderer client operations of one player.
import { readLocalJson, writeLocalJson } from '$shell/storage';
import type { QueueEntry } from '../state.svelte';

export const STORED_QUEUE = 'queue.json';

export interface TransportInfo {
  CurrentTransportState: string;
  CurrentTransportStatus?: string;
  CurrentSpeed?: string;
}

export interface PositionInfo {
  RelTime: string;
  TrackDuration: string;
}

export interface MediaInfo {
  /** The track the renderer plays, null when it has none. */
  current: Record<string, unknown> | null;
  player?: string;
  playlist?: string;
  device?: string;
}

export interface PlaylistResponse {
  ids?: unknown[];
  /** The current entry's identifier, the number 0 when there is none. */
  currentId?: unknown;
  /** The native current index, -1 for none. */
  index?: number;
  token?: unknown;
  name?: string;
}

export interface RendererInfo {
  player?: string;
  device?: string;
  current: Record<string, unknown> | null;
  positionInfo: PositionInfo;
  transportInfo: TransportInfo;
  volume: number;
  playlist: PlaylistResponse;
}

/** The renderer operations the command set is built over. */
export interface RendererClient {
  isNative: boolean;
  play(): Promise<unknown>;
  pause(): Promise<unknown>;
  stop(): Promise<unknown>;
  seek(seconds: number): Promise<unknown>;
  seekIndex?(index: number): Promise<unknown>;
  setPlaylist?(tracks: QueueEntry[], index?: number, autoPlay?: boolean): Promise<unknown>;
  addToPlaylist?(tracks: QueueEntry[]): Promise<unknown>;
  getVolume(): Promise<{ volume: number }>;
  setVolume(volume: number): Promise<unknown>;
  getTransportInfo(): Promise<TransportInfo>;
  getPositionInfo(): Promise<PositionInfo>;
  getMediaInfo(): Promise<MediaInfo>;
  getPlaylist(): Promise<PlaylistResponse>;
  getSupportedProtocols?(): Promise<unknown>;
}

export interface JsonStorage {
  readJson(name: string): unknown;
  writeJson(name: string, value: unknown): void;
}

/** Web storage under the storage name without ".json", as JSON text; null when absent. */
export const webStorageJson: JsonStorage = {
  readJson: (name) => readLocalJson<unknown>(name.replaceAll('.json', '')) ?? null,
  writeJson: (name, value) => writeLocalJson(name.replaceAll('.json', ''), value)
};

export interface ExtraOptions {
  deviceType?: string;
  device?: string;
  player?: string;
  playlist?: string;
}

export type CommandParameters = Record<string, unknown>;
/** Each command reads its own parameters; the dispatcher hands them over unchecked. */
export type RendererCommand = (...parameters: never[]) => Promise<unknown>;
export type RendererCommands = Record<string, RendererCommand>;

export interface Player {
  put(command: string, parameters?: unknown): Promise<unknown>;
  get(command: string, parameters?: unknown): Promise<unknown>;
}

export type PlayerFactory = (options: { rendererHref: string; extraOptions: ExtraOptions }) => Player;

function operation<K extends keyof RendererClient>(client: RendererClient, name: K): NonNullable<RendererClient[K]> {
  const op = client[name];
  if (typeof op !== 'function') throw new Error(`This renderer does not support ${String(name)}`);
  return (op as (...args: unknown[]) => unknown).bind(client) as NonNullable<RendererClient[K]>;
}

function storedList(storage: JsonStorage): unknown[] {
  const stored = storage.readJson(STORED_QUEUE) ?? [];
  if (!Array.isArray(stored)) throw new Error('Persisted queue must be an array');
  return stored;
}

/** The command set over one client and the storage that keeps the facade's stored queue. */
export function createRendererCommands({
  client,
  storage
}: {
  client: RendererClient;
  storage: JsonStorage;
}): RendererCommands {
  const readVolume = async () => (await client.getVolume()).volume;
  return {
    async addToQueue(tracks: unknown[] = []) {
      const list = [...storedList(storage), ...tracks];
      storage.writeJson(STORED_QUEUE, list);
      return list.length;
    },
    async saveQueue(tracks: unknown[]) {
      storage.writeJson(STORED_QUEUE, tracks);
    },
    async loadQueue() {
      return storage.readJson(STORED_QUEUE) ?? undefined;
    },
    async changeVolume({ volumeChange = 0 }: { volumeChange?: number } = {}) {
      const before = await readVolume();
      await client.setVolume(Math.min(100, Math.max(0, before + volumeChange)));
      return { before, after: await readVolume() };
    },
    async clearQueue() {
      if (!client.isNative) throw new Error('All clients must be native');
      await operation(client, 'setPlaylist')([], 0, false);
      storage.writeJson(STORED_QUEUE, []);
    },
    async enqueue({
      tracks = [],
      play = true,
      currentIndex = 0,
      clear = false
    }: CommandParameters & { tracks?: QueueEntry[] } = {}) {
      console.info('NODE PLAYER | Enqueue |', { tracks: tracks.length, clear, play, currentIndex });
      const list = (clear === true ? [...tracks] : [...storedList(storage), ...tracks]) as QueueEntry[];
      storage.writeJson(STORED_QUEUE, list);
      const index = currentIndex as number;
      if (clear === true || play === true) await operation(client, 'setPlaylist')(list, index, play as boolean);
      else await operation(client, 'addToPlaylist')(tracks);
      return { count: list.length, current: list[index] };
    },
    async getVolume() {
      return client.getVolume();
    },
    async info(): Promise<RendererInfo> {
      const volume = await client.getVolume();
      const positionInfo = await client.getPositionInfo();
      const transportInfo = await client.getTransportInfo();
      const media = await client.getMediaInfo();
      const playlist = await client.getPlaylist();
      return {
        player: media.player,
        device: media.device,
        current: media.current,
        positionInfo,
        transportInfo,
        volume: volume.volume,
        playlist: { ...playlist, name: media.playlist }
      };
    },
    async next({ playIndex }: { playIndex: number }) {
      return operation(client, 'seekIndex')(playIndex);
    },
    async pause() {
      return client.pause();
    },
    async play(parameters: CommandParameters = {}) {
      if (!('currentIndex' in parameters)) return client.play();
      const { ids, currentId } = await client.getPlaylist();
      const loaded = Array.isArray(ids) && ids.length > 0;
      if (loaded && currentId !== 0) return client.play();
      const stored = storage.readJson(STORED_QUEUE);
      if (!Array.isArray(stored)) throw new Error('Persisted queue must be an array');
      // a native player that played its playlist to the end has no current track: Play starts
      // the queue again from its first track
      if (loaded && client.isNative && stored.length > 0) {
        await operation(client, 'setPlaylist')(stored as QueueEntry[], 0, true);
        return { restartedAt: 0 };
      }
      const index = parameters.currentIndex as number;
      if (stored[index] === undefined) throw new Error(`Inconsistent index: ${parameters.currentIndex}`);
      return operation(client, 'setPlaylist')(stored as QueueEntry[], index, true);
    },
    async previous({ playIndex }: { playIndex: number }) {
      return operation(client, 'seekIndex')(playIndex);
    },
    async protocols() {
      return operation(client, 'getSupportedProtocols')();
    },
    async seek({ seconds }: { seconds: number }) {
      return client.seek(seconds);
    },
    async setVolume({ volume }: { volume: number }) {
      const before = await readVolume();
      await client.setVolume(volume);
      return { before, after: await readVolume() };
    },
    async stop() {
      return client.stop();
    }
  };
}
