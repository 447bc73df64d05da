import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { playerState } from '$playback';
import { HIDE_MS, createVolumeAdjuster, volumeOverlay } from './volumeOverlay.svelte';

let volume = 50;
const change = vi.fn(async (step: number) => {
  const before = volume;
  volume += step;
  return { before, after: volume };
});

beforeEach(() => {
  vi.useFakeTimers();
  volume = 50;
  change.mockClear();
  volumeOverlay.visible = false;
});
afterEach(() => vi.useRealTimers());

const adjuster = () => createVolumeAdjuster(change, () => Date.now());

describe('volume overlay', () => {
  it('three steps 100 ms apart raise the volume by 6 and hide 1,250 ms after the first restart of the burst', async () => {
    const a = adjuster();
    a.adjust(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(volumeOverlay.visible).toBe(true);
    await vi.advanceTimersByTimeAsync(100);
    a.adjust(2);
    await vi.advanceTimersByTimeAsync(100);
    a.adjust(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(change).toHaveBeenCalledTimes(3);
    expect(playerState.volume).toBe(56);
    // restarts 100 and 200 ms after the first were throttled: hidden at 1,250 ms from the first
    await vi.advanceTimersByTimeAsync(HIDE_MS - 200 - 1);
    expect(volumeOverlay.visible).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(volumeOverlay.visible).toBe(false);
  });

  it('merges calls less than 20 ms apart into one run with the latest step', async () => {
    const a = adjuster();
    a.adjust(2);
    await vi.advanceTimersByTimeAsync(5);
    a.adjust(-2);
    await vi.advanceTimersByTimeAsync(5);
    a.adjust(4);
    await vi.advanceTimersByTimeAsync(19);
    expect(change.mock.calls.map(([step]) => step)).toEqual([2]);
    await vi.advanceTimersByTimeAsync(1);
    expect(change.mock.calls.map(([step]) => step)).toEqual([2, 4]);
  });

  it('a failed change hides the overlay', async () => {
    const a = createVolumeAdjuster(
      async () => Promise.reject(new Error('no output')),
      () => Date.now()
    );
    a.adjust(2);
    await vi.advanceTimersByTimeAsync(0);
    expect(volumeOverlay.visible).toBe(false);
  });
});
