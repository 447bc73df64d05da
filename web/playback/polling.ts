// The timers that keep the interface in step with its renderers while the main layout is shown:
// the renderer poll (which also drives the native player's own advance from track to track), the
// playback-history step and the reachability loop of the network renderers.
import { getDeviceId } from '$shell/analytics';
import { connectivity } from '$shell/connectivity.svelte';
import { features } from '$shell/features.svelte';
import { http } from '$shell/http';
import { mapSeries } from '$shell/series';
import { advanceOrStop, getRendererInfo } from './commands';
import { syncPlaybackHistory, takePlaybackSnapshot } from './history';
import { LOCAL_HREF, rendererRegistry, updateRendererAvailability, type Renderer } from './renderers.svelte';
import { setPlayerVolume, setPlaying, setRelTime } from './state.svelte';

export const POLL_INTERVAL_MS = 750;
export const HISTORY_INTERVAL_MS = 10_000;
export const REACHABILITY_INTERVAL_MS = 5000;
export const REACHABILITY_TIMEOUT_MS = 1000;

type IntervalOption = number | { intervalMs?: number } | undefined;

const intervalOf = (option: IntervalOption, fallback: number) =>
  (typeof option === 'number' ? option : option?.intervalMs) ?? fallback;

/** One poll: copies the selected renderer's state into the player state and moves the queue. */
export async function updateRendererState(): Promise<void> {
  const info = await getRendererInfo();
  if (!info) throw new Error('UPDATE RENDERER | Empty info is not acceptable.');
  setPlayerVolume(info.volume);
  const playing = info.transportInfo?.CurrentTransportState === 'PLAYING';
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
  updateRendererAvailability(renderer.href, alive);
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
