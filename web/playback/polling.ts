// The timers that keep the interface in step with its renderers while the main layout is shown:
// the renderer poll (which also drives the native player's own advance from track to track), the
// playback-history step and the reachability loop of the network renderers.
import { getDeviceId } from '$shell/analytics';
import { connectivity } from '$shell/connectivity.svelte';
import { features } from '$shell/features.svelte';
import { http } from '$shell/http';
import { mapSeries } from '$shell/series';
import { advanceOrStop, continueWithoutRenderer, getRendererInfo, welcomeBackRenderer } from './commands';
import { OUTPUT_MISSING } from './facade/nativePlayer';
import { syncPlaybackHistory, takePlaybackSnapshot } from './history';
import {
  LOCAL_HREF,
  isLocalRendererSelected,
  isReturningRenderer,
  rendererRegistry,
  updateRendererAvailability,
  type Renderer
} from './renderers.svelte';
import {
  playbackNotice,
  playingToggles,
  setPlaybackNotice,
  setPlayerVolume,
  setPlaying,
  setRelTime
} from './state.svelte';

export const POLL_INTERVAL_MS = 750;
export const HISTORY_INTERVAL_MS = 10_000;
export const REACHABILITY_INTERVAL_MS = 5000;
export const REACHABILITY_TIMEOUT_MS = 1000;

type IntervalOption = number | { intervalMs?: number } | undefined;

const intervalOf = (option: IntervalOption, fallback: number) =>
  (typeof option === 'number' ? option : option?.intervalMs) ?? fallback;

/** One poll: copies the selected renderer's state into the player state and moves the queue. */
export async function updateRendererState(): Promise<void> {
  const toggles = playingToggles();
  const info = await getRendererInfo();
  if (!info) throw new Error('UPDATE RENDERER | Empty info is not acceptable.');
  // Play or Pause was pressed while this poll was under way: its answer may come from before it
  // and would show the old state until the next poll.
  if (playingToggles() !== toggles) return;
  setPlayerVolume(info.volume);
  // The local player without an output device keeps its place and waits for one: it counts as
  // playing (nothing is lost, its clock stands), and the player bar says why nothing sounds.
  const outputMissing = isLocalRendererSelected() && info.transportInfo?.CurrentTransportStatus === OUTPUT_MISSING;
  if (outputMissing) setPlaybackNotice({ kind: 'no-output' });
  else if (playbackNotice()?.kind === 'no-output') setPlaybackNotice(null);
  const state = info.transportInfo?.CurrentTransportState;
  const playing = state === 'PLAYING' || (outputMissing && state === 'ERROR');
  setPlaying(playing);
  if (!playing) return;
  setRelTime(info.positionInfo.RelTime);
  if (info.device !== getDeviceId())
    console.debug('Another device started this playlist:', { device: info.device, player: info.player });
  advanceOrStop(info.playlist);
}

async function historyStep(): Promise<void> {
  await syncPlaybackHistory(takePlaybackSnapshot(), features);
}

/** Starts the renderer poll and the history timer; answers the function that stops both. */
export function startRendererPolling(options?: IntervalOption): () => void {
  const poll = setInterval(
    () => {
      updateRendererState().catch((error) => console.warn('UPNP POLLING |', error));
    },
    intervalOf(options, POLL_INTERVAL_MS)
  );
  const history = setInterval(() => {
    historyStep().catch((error) => console.warn('HISTORY SYNC |', error));
  }, HISTORY_INTERVAL_MS);
  return () => {
    clearInterval(poll);
    clearInterval(history);
  };
}

/** One reachability test of a network renderer, recorded in the registry. */
export async function checkRendererConnectivity(renderer: Renderer): Promise<{ href: string; alive: boolean }> {
  console.debug('RENDERER CONNECTIVITY | Check |', { friendlyName: renderer.friendlyName, href: renderer.href });
  const alive = await http.ping(renderer.href, { timeout: REACHABILITY_TIMEOUT_MS });
  // One output at a time: the renderer in use that goes stops before the local player goes on,
  // and one that comes back does not take the music from the local player by itself.
  const inUse = renderer.href !== LOCAL_HREF && renderer.href === rendererRegistry.selectedRendererHref;
  if (!alive && inUse) await continueWithoutRenderer(renderer);
  else if (alive && isReturningRenderer(renderer.href)) await welcomeBackRenderer(renderer);
  else updateRendererAvailability(renderer.href, alive);
  return { href: renderer.href, alive };
}

/** Tests every network renderer in turn; nothing while the webview reports no network. */
export async function checkAllRenderers(): Promise<void> {
  if (connectivity.isRawOffline) return;
  const renderers = rendererRegistry.renderers.filter((renderer) => renderer.href !== LOCAL_HREF);
  await mapSeries(renderers, checkRendererConnectivity, { strategy: 'collect' });
}

export function startRendererConnectivityLoop(options?: IntervalOption): () => void {
  const timer = setInterval(() => void checkAllRenderers(), intervalOf(options, REACHABILITY_INTERVAL_MS));
  return () => clearInterval(timer);
}
