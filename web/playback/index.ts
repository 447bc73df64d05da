// What the interface calls of playback: the queue and the player state, the renderer registry,
// the renderer facade, the playback commands, the polling timers and the player components.
export {
  playerState,
  queue,
  savePlayerState,
  isPlaying,
  setPlaying,
  togglePlaying,
  setPlayerVolume,
  setRelTime,
  areControlsDisabled,
  playbackNotice,
  setPlaybackNotice,
  type PlaybackNotice,
  type PlayerState,
  type QueueEntry,
  type QueueItem
} from './state.svelte';
export {
  addSongs,
  appendQueueItems,
  advanceQueue,
  getCurrentQueueItem,
  hasNextTrack,
  hasPreviousTrack,
  isCurrentTrack,
  lockControls
} from './queue';
export {
  LOCAL_RENDERER,
  rendererRegistry,
  loadRenderers,
  resetRenderers,
  resetRenderersKeepingSelected,
  findRenderer,
  selectedRenderer,
  selectRenderer,
  addDiscoveredRenderer,
  updateRendererAvailability,
  isReturningRenderer,
  type Renderer,
  type RendererRegistry
} from './renderers.svelte';
export { dispatchRendererCommand, sendRendererCommand, choosePlayerFactory } from './facade/dispatch';
export { createRendererCommands, webStorageJson, type PlaylistResponse, type RendererInfo } from './facade/commandSet';
export { createUpnpPlayer } from './facade/upnpPlayer';
export {
  createInvokePlayer,
  createNativePlayer,
  toNativeTrack,
  OUTPUT_MISSING,
  type TrackItem
} from './facade/nativePlayer';
export {
  enqueue,
  playTracks,
  togglePlayback,
  playNext,
  playPrevious,
  seekTo,
  seekPlayback,
  changeVolume,
  stopPlayback,
  getRendererInfo,
  advanceOrStop,
  switchRenderer,
  continueWithoutRenderer,
  welcomeBackRenderer,
  LOST_RENDERER_STOP_MS,
  type EnqueueOptions,
  type EnqueueResult
} from './commands';
export {
  startRendererPolling,
  updateRendererState,
  startRendererConnectivityLoop,
  checkAllRenderers,
  checkRendererConnectivity
} from './polling';
export { default as NowPlayingTitle } from './NowPlayingTitle.svelte';
export { default as TransportControls } from './TransportControls.svelte';
export { default as NowPlayingProgress } from './NowPlayingProgress.svelte';
export { default as AudioOutputPanel } from './AudioOutputPanel.svelte';
export { default as DiscoverButton } from './DiscoverButton.svelte';
export { default as PlaybackNoticeLine } from './PlaybackNoticeLine.svelte';
