// The volume overlay's timing: a leading-edge debounce of 20 ms over volume steps, and a hiding
// timer of 1,250 ms whose restarts are throttled to one per 400 ms.
import { setPlayerVolume } from '$playback/state.svelte';

/** A volume step on the current renderer; the playback commands' code loads on the first step. */
const changeVolume = (step: number) => import('$playback/commands').then((commands) => commands.changeVolume(step));

export const MERGE_MS = 20;
export const HIDE_MS = 1250;
export const RESTART_THROTTLE_MS = 400;

export const volumeOverlay = $state({ visible: false });

export interface VolumeAdjuster {
  adjust(step: number): void;
  dispose(): void;
}

export function createVolumeAdjuster(
  change: (step: number) => Promise<{ before: number; after: number }> = changeVolume,
  now: () => number = () => performance.now()
): VolumeAdjuster {
  let lastCall = Number.NEGATIVE_INFINITY;
  let merged: ReturnType<typeof setTimeout> | undefined;
  let hide: ReturnType<typeof setTimeout> | undefined;
  let lastRestart = Number.NEGATIVE_INFINITY;

  function restartHiding() {
    const at = now();
    if (at - lastRestart < RESTART_THROTTLE_MS) return;
    lastRestart = at;
    clearTimeout(hide);
    hide = setTimeout(() => (volumeOverlay.visible = false), HIDE_MS);
  }

  async function run(step: number) {
    volumeOverlay.visible = true;
    try {
      const { after } = await change(step);
      setPlayerVolume(after);
      restartHiding();
    } catch (error) {
      console.warn('VOLUME | change failed', error);
      clearTimeout(hide);
      volumeOverlay.visible = false;
    }
  }

  return {
    adjust(step) {
      const at = now();
      const burst = at - lastCall < MERGE_MS || merged !== undefined;
      lastCall = at;
      if (!burst) {
        void run(step);
        return;
      }
      clearTimeout(merged);
      merged = setTimeout(() => {
        merged = undefined;
        void run(step);
      }, MERGE_MS);
    },
    dispose() {
      clearTimeout(merged);
      clearTimeout(hide);
    }
  };
}

const shared = createVolumeAdjuster();

/** Changes the volume by `step` points and shows the overlay. */
export function adjustVolumeWithDisplay(step: number): void {
  shared.adjust(step);
}
