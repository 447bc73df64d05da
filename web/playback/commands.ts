// The playback commands: what pages and controls call to play. Each one changes the queue or the
// player state and sends a renderer command to the renderer selected at that moment.
import { errorMessage } from '$shell/errors';
import { httpFetch, httpFetchSend } from '$shell/plugins';
import { invoke } from '$shell/native';
import { mapSeries } from '$shell/series';
import { parsePlaybackTime } from '$shell/clockTime';
import { toastQueue } from '$shell/toasts.svelte';
import { getTrack } from '$library/queries';
import type { AlbumRecord } from '$library/records';
import { resolveTrackHref } from '$library/trackAddress';
import { restartSmbProxy } from '$library/sources/smbProxy.svelte';
import type { PlaylistResponse, RendererInfo } from './facade/commandSet';
import { dispatchRendererCommand, sendRendererCommand } from './facade/dispatch';
import { advanceQueue, appendQueueItems, lockControls, resolveSongs, startQueueChange } from './queue';
import {
  isLocalRendererSelected,
  selectRenderer,
  selectedRenderer,
  updateRendererAvailability,
  type Renderer
} from './renderers.svelte';
import {
  hasQueueEnded,
  isPlaying,
  playerState,
  queue,
  setPlaybackNotice,
  setQueueEnded,
  setPlaying,
  togglePlaying,
  type QueueEntry
} from './state.svelte';

export const ENQUEUE_LOCK_MS = 1200;
export const TOGGLE_LOCK_MS = 400;
export const LOCAL_SEEK_QUIET_MS = 400;
export const NETWORK_SEEK_QUIET_MS = 800;
/** How long a renderer that stopped answering is given to take its stop. */
export const LOST_RENDERER_STOP_MS = 2000;
/** How long the SMB probe may take to connect to the local proxy. */
export const SMB_PROBE_CONNECT_MS = 5000;

export interface EnqueueOptions {
  clear?: boolean;
  play?: boolean;
  currentIndex?: number;
  /** The songs' album as the caller read it with them: their addresses are built from it. */
  album?: AlbumRecord;
}

export interface EnqueueResult {
  currentIndex: number;
  playing: boolean;
}

const isSmbTrack = (track: { href?: unknown }) => typeof track.href === 'string' && track.href.includes('/smb/');

/** One GET of the first byte; the answer must be 200 or 206. The body is not read. */
export async function probeSmbStream(track: QueueEntry): Promise<void> {
  const rid = await httpFetch({
    method: 'GET',
    url: track.href as string,
    headers: [['Range', 'bytes=0-0']],
    data: null,
    connectTimeout: SMB_PROBE_CONNECT_MS
  });
  const answer = await httpFetchSend(rid);
  // release the unread body in the shell
  invoke('plugin:http|fetch_cancel_body', { rid: answer.rid }).catch(() => {});
  if (answer.status !== 200 && answer.status !== 206)
    throw new Error(`SMB playback stream is not available: ${track.trackId} http ${answer.status}`);
}

/** Before playback starts on an SMB track, makes sure the proxy serves it: one restart at most. */
export async function checkSmbStream(
  tracks: QueueEntry[],
  { play, currentIndex }: { play?: boolean; currentIndex: number }
): Promise<void> {
  if (play !== true || tracks.length === 0) return;
  const track = tracks[currentIndex];
  if (!track) throw new Error(`Inconsistent index: ${currentIndex}`);
  if (!isSmbTrack(track)) return;
  try {
    await probeSmbStream(track);
  } catch (error) {
    console.warn('PLAYER COMMANDS | SMB stream probe failed, restarting the proxy |', errorMessage(error));
    await restartSmbProxy();
    await probeSmbStream(track);
  }
}

/** The error toast of a playback that did not start; its retry only restarts the SMB proxy. */
export function reportPlaybackFailure(error: unknown, tracks: QueueEntry[]): void {
  const text = errorMessage(error);
  toastQueue.push({
    type: 'error',
    context: 'Playback',
    message: `Playback failed: ${text}`,
    detail: text,
    copyable: true,
    onRetry: tracks.some(isSmbTrack)
      ? () => {
          restartSmbProxy().catch((failure) => console.warn('PLAYER COMMANDS | SMB proxy restart failed |', failure));
        }
      : undefined
  });
}

/**
 * Adds songs to the queue and to the renderer, and starts playback with `play`. A track whose
 * address cannot be resolved adds nothing and is reported to the user as a failed playback.
 */
export async function enqueue(songs: QueueEntry | QueueEntry[], options: EnqueueOptions = {}): Promise<EnqueueResult> {
  const { clear = false, play = false, currentIndex = playerState.currentTrack, album } = options;
  performance.mark('korvel-enqueue-start');
  // one read of the selection: the addresses are resolved for the renderer they are sent to
  const renderer = selectedRenderer();
  const { tracks, failure } = await resolveSongs(songs, { rendererHref: renderer?.href, album });
  performance.mark('korvel-enqueue-resolved');
  // The queue changes once the renderer has the tracks, in one step: each change re-renders the
  // page, which would hold the page's thread, and the renderer's answers with it, before Play.
  const append = () => {
    startQueueChange({ clear, currentIndex });
    if (clear || play) setQueueEnded(false);
    const { added, total } = appendQueueItems(tracks);
    console.info('PLAYER COMMANDS |', `Added ${added} tracks. Queue has ${total} items.`);
    performance.mark('korvel-enqueue-placed');
  };
  try {
    await checkSmbStream(tracks, { play, currentIndex });
    performance.mark('korvel-enqueue-sent');
    await sendRendererCommand('enqueue', { clear, play, currentIndex, tracks }, renderer);
    performance.mark('korvel-enqueue-done');
  } catch (error) {
    append();
    reportPlaybackFailure(error, tracks);
    throw error;
  }
  append();
  lockControls(ENQUEUE_LOCK_MS);
  if (failure !== undefined) {
    reportPlaybackFailure(failure, tracks);
    throw failure;
  }
  return { currentIndex, playing: isPlaying() };
}

/**
 * The queue becomes exactly these tracks and playback starts with the first; `album` as for
 * `enqueue`.
 */
export function playTracks(
  songs: QueueEntry | QueueEntry[],
  { album }: Pick<EnqueueOptions, 'album'> = {}
): Promise<EnqueueResult> {
  return enqueue(songs, { clear: true, play: true, currentIndex: 0, album });
}

export async function togglePlayback(): Promise<void> {
  lockControls(TOGGLE_LOCK_MS);
  if (isPlaying()) await sendRendererCommand('pause');
  else if (hasQueueEnded() && queue.length > 0) await playQueueFromStart();
  else {
    const answer = await sendRendererCommand('play', { currentIndex: playerState.currentTrack });
    if ((answer as { restartedAt?: number } | null)?.restartedAt === 0) {
      playerState.currentTrack = 0;
      playerState.RelTime = '00:00';
      setQueueEnded(false);
    }
  }
  togglePlaying();
}

/** The queue played to its end: it starts again from its first track on the renderer in use. */
async function playQueueFromStart(): Promise<void> {
  const renderer = selectedRenderer();
  const snapshot = queue.map((item) => ({ ...item }) as QueueEntry);
  const tracks = await resolveQueueFor(snapshot, renderer);
  await sendRendererCommand('enqueue', { clear: true, play: true, currentIndex: 0, tracks }, renderer);
  playerState.currentTrack = 0;
  playerState.RelTime = '00:00';
  setQueueEnded(false);
}

async function moveTo(command: 'next' | 'previous', target: number): Promise<void> {
  setQueueEnded(false);
  lockControls();
  await sendRendererCommand(command, { playIndex: target, forcePlay: true });
  playerState.currentTrack = target;
}

export function playNext(): Promise<void> {
  return moveTo('next', playerState.currentTrack + 1);
}

export function playPrevious(): Promise<void> {
  return moveTo('previous', playerState.currentTrack - 1);
}

export function seekPlayback(seconds: number): Promise<unknown> {
  return sendRendererCommand('seek', { seconds });
}

let quietUntil = Number.NEGATIVE_INFINITY;

/**
 * A throttled seek: sent at once unless it falls into the quiet period that the last sent seek
 * opened (400 ms on the local player, 800 ms on a network renderer); dropped then.
 */
export function seekTo(seconds: number): Promise<unknown> | undefined {
  const now = Date.now();
  if (now < quietUntil) return undefined;
  quietUntil = now + (isLocalRendererSelected() ? LOCAL_SEEK_QUIET_MS : NETWORK_SEEK_QUIET_MS);
  return seekPlayback(seconds);
}

export function changeVolume(volumeChange: number): Promise<{ before: number; after: number }> {
  return sendRendererCommand('changeVolume', { volumeChange }) as Promise<{ before: number; after: number }>;
}

export function stopPlayback(): Promise<unknown> {
  return sendRendererCommand('stop');
}

export function getRendererInfo(): Promise<RendererInfo> {
  return dispatchRendererCommand('info', { method: 'get' }) as Promise<RendererInfo>;
}

/** Applies the advance rule; a renderer without a current track is stopped, unawaited. */
export function advanceOrStop(playlist: PlaylistResponse): void {
  if (advanceQueue(playlist) === true)
    stopPlayback().catch((error) => console.warn('PLAYER COMMANDS | stop after the last track failed |', error));
}

/**
 * The queue's tracks with their addresses resolved again for `renderer`: an address that suits
 * one renderer (an offline copy on this computer) may not suit another.
 */
async function resolveQueueFor(items: QueueEntry[], renderer: Renderer | undefined): Promise<QueueEntry[]> {
  const { results, failure } = await mapSeries(
    items,
    async (item) => {
      const stored = await getTrack(item.trackId);
      const { href } = await resolveTrackHref({ ...item, ...(stored ?? {}) } as QueueEntry, renderer?.href);
      return { ...item, href };
    },
    { strategy: 'failFast' }
  );
  if (failure) throw failure.error;
  return results as QueueEntry[];
}

/**
 * Moves playback to the renderer with `rendererHref`: at the same track and time, playing if it
 * was. With nothing queued the renderer is only selected, for the music played next.
 */
export async function switchRenderer(rendererHref: string): Promise<void> {
  setPlaybackNotice(null);
  const wasPlaying = isPlaying();
  const currentIndex = playerState.currentTrack;
  const relTime = playerState.RelTime;
  const snapshot = queue.map((item) => ({ ...item }) as QueueEntry);
  if (snapshot.length === 0) {
    selectRenderer({ rendererHref });
    return;
  }
  if (snapshot[currentIndex] === undefined) throw new Error(`Inconsistent index: ${currentIndex}`);
  try {
    await stopPlayback();
  } catch (error) {
    console.warn('Failed to stop playback on current renderer:', error);
  }
  selectRenderer({ rendererHref });
  const renderer = selectedRenderer();
  const queueTracks = await resolveQueueFor(snapshot, renderer);
  queueTracks.forEach((track, i) => {
    if (queue[i]?.trackId === track.trackId) queue[i].href = track.href as string;
  });
  await sendRendererCommand('enqueue', { clear: true, play: wasPlaying, currentIndex, tracks: queueTracks }, renderer);
  await seekPlayback(parsePlaybackTime(relTime));
}

/**
 * The renderer in use stopped answering: it is told to stop first (one that only lost its way
 * on the network may still be sounding), the local renderer takes its place, and what played
 * there goes on here at the same track and time. The player bar says so.
 */
export async function continueWithoutRenderer(lost: Renderer): Promise<void> {
  const wasPlaying = isPlaying();
  const currentIndex = playerState.currentTrack;
  const relTime = playerState.RelTime;
  const snapshot = queue.map((item) => ({ ...item }) as QueueEntry);
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([
    sendRendererCommand('stop', undefined, lost).catch((error) =>
      console.info('PLAYER COMMANDS | the lost renderer took no stop |', errorMessage(error))
    ),
    new Promise((done) => (timer = setTimeout(done, LOST_RENDERER_STOP_MS)))
  ]);
  clearTimeout(timer);
  updateRendererAvailability(lost.href, false);
  setPlaybackNotice({ kind: 'renderer-gone', name: lost.friendlyName });
  if (!wasPlaying || snapshot[currentIndex] === undefined) {
    setPlaying(false);
    return;
  }
  const here = selectedRenderer();
  const queueTracks = await resolveQueueFor(snapshot, here);
  queueTracks.forEach((track, i) => {
    if (queue[i]?.trackId === track.trackId) queue[i].href = track.href as string;
  });
  await sendRendererCommand('enqueue', { clear: true, play: true, currentIndex, tracks: queueTracks }, here);
  await seekPlayback(parsePlaybackTime(relTime));
}

/**
 * The user's renderer answers again while the local one stands in for it. While the local player
 * plays, the music stays here (the renderer is only marked available); otherwise the local player
 * is stopped first and the user's renderer is in use again.
 */
export async function welcomeBackRenderer(renderer: Renderer): Promise<void> {
  if (isPlaying()) {
    updateRendererAvailability(renderer.href, true, { restore: false });
    return;
  }
  try {
    await stopPlayback();
  } catch (error) {
    console.warn('PLAYER COMMANDS | stopping the local player failed |', errorMessage(error));
  }
  updateRendererAvailability(renderer.href, true);
  setPlaybackNotice(null);
}
