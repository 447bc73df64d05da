// The live playback state of the interface: the player state record, the play queue and the
// renderer registry, each loaded from web storage when the interface starts.
import { readLocalJson, writeLocalJson } from '$shell/storage';

export const PLAYER_KEY = 'player';
export const QUEUE_KEY = 'queue';
export const RENDERERS_KEY = 'upnp-services';

export interface PlayerState {
  forceControlsDisabled: boolean;
  /** Index into the queue; -1 for none. */
  currentTrack: number;
  RelTime: string;
  TrackDuration: string;
  volume: number;
  player: Record<string, unknown>;
  [field: string]: unknown;
}

export interface QueueEntry {
  trackId: string;
  title?: string;
  artist?: string;
  album?: string;
  albumId?: string;
  artistId?: string;
  index?: number;
  [field: string]: unknown;
}

export interface Renderer {
  id: string;
  friendlyName: string;
  href: string;
  available?: boolean;
  ip?: string;
  deviceType?: string;
  server?: string;
  enabled?: boolean;
  [field: string]: unknown;
}

export const LOCAL_RENDERER: Readonly<Renderer> = Object.freeze({ id: 'local-renderer', friendlyName: 'Local player', href: 'local', available: true });

const PLAYER_DEFAULTS: PlayerState = {
  forceControlsDisabled: false,
  currentTrack: -1,
  RelTime: '00:00',
  TrackDuration: '00:00',
  volume: 100,
  player: {}
};

function readStored<T>(key: string): T | undefined {
  if (typeof localStorage === 'undefined') return undefined;
  try {
    return readLocalJson<T>(key);
  } catch {
    return undefined; // an unreadable record counts as none
  }
}

function loadPlayerState(): PlayerState {
  const stored = readStored<Record<string, unknown>>(PLAYER_KEY);
  return { ...PLAYER_DEFAULTS, ...(stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {}) };
}

function loadQueue(): QueueEntry[] {
  const stored = readStored<unknown>(QUEUE_KEY);
  return Array.isArray(stored) ? (stored as QueueEntry[]) : [];
}

export const playerState: PlayerState = $state(loadPlayerState());
export const queue: QueueEntry[] = $state(loadQueue());

export const rendererRegistry = $state({
  renderers: [{ ...LOCAL_RENDERER }] as Renderer[],
  selected: LOCAL_RENDERER.href,
  userSelected: LOCAL_RENDERER.href
});

/** Writes the whole player state record under `player`. */
export function savePlayerState(): void {
  writeLocalJson(PLAYER_KEY, $state.snapshot(playerState));
}

export function saveRenderers(): void {
  writeLocalJson(RENDERERS_KEY, $state.snapshot(rendererRegistry));
}
