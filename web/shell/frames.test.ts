import { afterEach, describe, expect, it, vi } from 'vitest';
import { afterNextPaint } from './frames';

/** Animation frames that are drawn only when the test says so. */
function heldFrames(): { draw: () => void } {
  const waiting: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => waiting.push(callback));
  return { draw: () => waiting.splice(0).forEach((callback) => callback(0)) };
}

/** Whether the promise has settled after the tasks queued so far have run. */
async function settled(promise: Promise<void>): Promise<boolean> {
  let done = false;
  void promise.then(() => (done = true));
  await vi.advanceTimersByTimeAsync(0);
  return done;
}

describe('after the next paint', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('settles in the task after the next frame, however long the frame takes without a limit', async () => {
    vi.useFakeTimers();
    const frames = heldFrames();
    const painted = afterNextPaint();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(await settled(painted)).toBe(false);
    frames.draw();
    expect(await settled(painted)).toBe(true);
  });

  it('stops waiting for a window that draws no frames after the limit', async () => {
    vi.useFakeTimers();
    heldFrames();
    const painted = afterNextPaint(1000);
    await vi.advanceTimersByTimeAsync(999);
    expect(await settled(painted)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled(painted)).toBe(true);
  });

  it('settles at once where no frames are drawn at all', async () => {
    vi.stubGlobal('requestAnimationFrame', undefined);
    let done = false;
    void afterNextPaint(1000).then(() => (done = true));
    await Promise.resolve();
    expect(done).toBe(true);
  });
});

describe('after the first page is shown', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.resetModules();
  });

  it('settles when the page tells, else after the longest wait; a later ask settles at once', async () => {
    vi.useFakeTimers();
    const frames = await import('./frames');
    const waiting = frames.afterFirstPageShown(500);
    expect(await settled(waiting)).toBe(false);
    frames.noteFirstPageShown();
    expect(await settled(waiting)).toBe(true);
    expect(await settled(frames.afterFirstPageShown(500))).toBe(true);

    vi.resetModules();
    const untold = (await import('./frames')).afterFirstPageShown(500);
    await vi.advanceTimersByTimeAsync(499);
    expect(await settled(untold)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled(untold)).toBe(true);
  });
});
