// @vitest-environment happy-dom
// The now-playing controls: the space bar and the arrow keys wherever they are shown, the
// buttons' states, and the seeks they send to the native player.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn(), getDeviceId: () => 'linux-test1' }));
const sent: [string, unknown][] = [];
vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (command: string, args?: unknown) => {
    sent.push([command, args]);
    return null;
  })
}));

import NowPlayingProgress from './NowPlayingProgress.svelte';
import TransportControls from './TransportControls.svelte';
import { playerState, queue, setPlaying, type QueueItem } from './index';

let target: HTMLElement;
let views: ReturnType<typeof mount>[] = [];
const show = (component: typeof NowPlayingProgress | typeof TransportControls) => {
  views.push(mount(component, { target, props: {} }));
  flushSync();
};
const key = (value: string, init: KeyboardEventInit = {}, on: EventTarget = window) => {
  for (const type of ['keydown', 'keyup'])
    on.dispatchEvent(new KeyboardEvent(type, { key: value, bubbles: true, ...init }));
};
const settle = () => new Promise((r) => setTimeout(r, 0));
const seeks = () =>
  sent.filter(([command]) => command === 'seek').map(([, args]) => (args as { position: number }).position);
let clock = 1_000_000;

beforeEach(() => {
  // each test starts outside the seek throttle's quiet period
  clock += 10_000;
  vi.spyOn(Date, 'now').mockImplementation(() => clock);
  target = document.createElement('div');
  document.body.appendChild(target);
  sent.length = 0;
  queue.splice(
    0,
    queue.length,
    ...[0, 1, 2].map((index) => ({ trackId: `t${index}`, title: `Track ${index}`, duration: 100, index }) as QueueItem)
  );
  Object.assign(playerState, {
    currentTrack: 0,
    RelTime: '00:00:05',
    TrackDuration: '00:00',
    forceControlsDisabled: false
  });
  setPlaying(true);
});
afterEach(() => {
  views.forEach((view) => unmount(view));
  views = [];
  target.remove();
  vi.restoreAllMocks();
});

describe('transport controls', () => {
  test('previous and next follow the queue; the lock disables all three, not the space bar', async () => {
    show(TransportControls);
    const disabled = () =>
      ['transport-previous', 'transport-toggle', 'transport-next'].map(
        (id) => target.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!.disabled
      );
    expect(disabled()).toEqual([true, false, false]);
    playerState.currentTrack = 2;
    flushSync();
    expect(disabled()).toEqual([false, false, true]);
    playerState.forceControlsDisabled = true;
    flushSync();
    expect(disabled()).toEqual([true, true, true]);
    key(' ');
    await settle();
    expect(sent).toEqual([['pause', undefined]]);
  });

  test('the space bar toggles once per instance, not while typing or with a modifier', async () => {
    show(TransportControls);
    show(TransportControls);
    const input = document.createElement('input');
    document.body.appendChild(input);
    key(' ', {}, input);
    key(' ', { ctrlKey: true });
    await settle();
    expect(sent).toEqual([]);
    key(' ');
    await settle();
    // both read the flag before any answer: the same command twice, so the player toggles once
    expect(sent).toEqual([
      ['pause', undefined],
      ['pause', undefined]
    ]);
    input.remove();
  });
});

describe('progress bar', () => {
  test.each([
    ['ArrowRight', '00:00:05', 15],
    ['ArrowLeft', '00:00:05', 0],
    ['ArrowRight', '00:01:35', 100]
  ])('%s at %s seeks to %i s', async (arrow, relTime, target) => {
    playerState.RelTime = relTime;
    show(NowPlayingProgress);
    key(arrow);
    await settle();
    expect(seeks()).toEqual([target]);
  });

  test('two bars on screen send one seek per key press; Ctrl with an arrow does not seek', async () => {
    show(NowPlayingProgress);
    show(NowPlayingProgress);
    key('ArrowRight', { ctrlKey: true });
    key('ArrowRight');
    await settle();
    expect(seeks()).toEqual([15]);
  });

  test('labels and format line', () => {
    Object.assign(queue[0], { codec: 'FLAC', sampleRate: 44100, bitRate: 1411200, duration: 215 });
    playerState.RelTime = '00:03:25';
    views.push(mount(NowPlayingProgress, { target, props: { showMetadata: true } }));
    flushSync();
    const text = (id: string) => target.querySelector(`[data-testid=${id}]`)?.textContent?.trim();
    expect([text('progress-elapsed'), text('progress-length'), text('progress-format')]).toEqual([
      '03:25',
      '03:35',
      'FLAC - 44.1KHz - 1411Kbits'
    ]);
  });
});
