// What the interface calls of playback: the player state, the queue, the renderer registry and
// the player components. The local player is the only renderer until renderer discovery lands.
import { invoke } from '$shell/native';
import { errorMessage } from '$shell/errors';
import { toastQueue } from '$shell/toasts.svelte';
import { readLocalJson } from '$shell/storage';
import {
  LOCAL_RENDERER,
  RENDERERS_KEY,
  playerState,
  queue,
  rendererRegistry,
  saveRenderers,
  type QueueEntry,
  type Renderer
} from './state.svelte';

export { playerState, queue, savePlayerState, type PlayerState, type QueueEntry, type Renderer } from './state.svelte';
export { default as NowPlayingTitle } from './NowPlayingTitle.svelte';
export { default as TransportControls } from './TransportControls.svelte';
export { default as NowPlayingProgress } from './NowPlayingProgress.svelte';

/** Restores the renderer list and the selections saved under `upnp-services`, each when stored. */
export function loadRenderers(): void {
  const stored = readLocalJson<{ renderers?: unknown; selected?: unknown; userSelected?: unknown }>(RENDERERS_KEY);
  if (!stored || typeof stored !== 'object') return;
  if (Array.isArray(stored.renderers)) rendererRegistry.renderers = stored.renderers as Renderer[];
  if (typeof stored.selected === 'string') rendererRegistry.selected = stored.selected;
  if (typeof stored.userSelected === 'string') rendererRegistry.userSelected = stored.userSelected;
}

let saveTimer: ReturnType<typeof setTimeout> | undefined;

/** The registry becomes the local player alone, selected; saved after a 1,000 ms debounce. */
export function resetRenderers(): void {
  rendererRegistry.renderers = [{ ...LOCAL_RENDERER }];
  rendererRegistry.selected = LOCAL_RENDERER.href;
  rendererRegistry.userSelected = LOCAL_RENDERER.href;
  clearTimeout(saveTimer);
  saveTimer = setTimeout(saveRenderers, 1000);
}

/** The renderer record whose `href` is the selected address. */
export function selectedRenderer(): Renderer | undefined {
  return rendererRegistry.renderers.find((renderer) => renderer.href === rendererRegistry.selected);
}

export function isCurrentTrack(trackId: string): boolean {
  return queue[playerState.currentTrack]?.trackId === trackId;
}

export function setPlayerVolume(volume: number): void {
  playerState.volume = volume;
}

/** Changes the local player's volume by `step` points (0..100). */
export async function changeVolume(step: number): Promise<{ before: number; after: number }> {
  const { volume: before } = await invoke<{ volume: number }>('get_volume');
  const after = Math.min(100, Math.max(0, before + step));
  await invoke('set_volume', { volume: after });
  return { before, after };
}

/** Renderer state polling: the local player's state is not read back yet; nothing runs. */
export function startRendererPolling(_intervalMs = 750): () => void {
  return () => {};
}

/** Reachability of network renderers: only the local player is known so far; nothing to check. */
export function startRendererConnectivityLoop(_intervalMs = 5000): () => void {
  return () => {};
}

export interface EnqueueOptions {
  clear?: boolean;
  play?: boolean;
  currentIndex?: number;
}

/**
 * Adding to the queue needs the playable address of each track, which the library's address
 * resolution gives; until it lands every call fails as a failed playback.
 */
export async function enqueue(_tracks: QueueEntry | QueueEntry[], _options: EnqueueOptions = {}): Promise<{ currentIndex: number; isPlaying: boolean }> {
  const cause = new Error('Track addresses cannot be resolved yet');
  toastQueue.push({ type: 'error', context: 'Playback', message: `Playback failed: ${errorMessage(cause)}`, detail: errorMessage(cause), copyable: true });
  throw cause;
}

export function playTracks(tracks: QueueEntry | QueueEntry[]): Promise<{ currentIndex: number; isPlaying: boolean }> {
  return enqueue(tracks, { clear: true, play: true, currentIndex: 0 });
}
