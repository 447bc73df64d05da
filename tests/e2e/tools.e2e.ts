// The amplification lab in the real window: the lab's sliders reach the native player, and the
// next track is heard at the gain they set (through SDL's disk driver). (The media server set-up
// runs in a namespace of its own: discovery/dlna-setup.e2e.ts.)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from './harness';
import { diskAudioEnv } from './mainRoad';
import { CHANNELS, RATE, Capture, makeToneAlbum, type ToneAlbum } from './mainRoadAudio';

let profile: Profile;
let s: Session;
let scratch: string;
let capture: Capture;
let tone: ToneAlbum;

beforeAll(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'korvel-lab-'));
  capture = new Capture(join(scratch, 'output.raw'));
  tone = makeToneAlbum(join(scratch, 'music'), [{ title: 'Probe', frequency: 440, seconds: 2 }]);
  profile = new Profile();
  s = await Session.start(profile, { env: diskAudioEnv(capture) });
});
afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const peak = (samples: Float32Array) => samples.reduce((max, v) => Math.max(max, Math.abs(v)), 0);

/** Plays the probe tone from its start; answers the loudest captured sample over its first second. */
async function heardPeak(): Promise<number> {
  const from = capture.frames();
  const track = { url: tone.tracks[0].file, id: 'probe', title: 'Probe', artist: 'A', album: 'B', artwork: '' };
  const answer = await s.invoke('set_playlist', { tracks: [track], index: 0, autoPlay: true });
  expect(answer.ok, JSON.stringify(answer.error)).toBe(true);
  const { frame } = await capture.waitForSound(from);
  await capture.waitFrames(frame, 1);
  return peak(capture.read(frame, frame + RATE));
}

describe('amplification lab', () => {
  test('the sliders reach the player once they rest, and reset brings both back', async () => {
    await s.goto('/app/debug/audio-amplify');
    await s.waitText('[data-testid=gain-value]');
    const slide = (testId: string, value: number) =>
      s.execute(
        `const el = document.querySelector('[data-testid=' + arguments[0] + ']');
         el.value = String(arguments[1]); el.dispatchEvent(new Event('input', { bubbles: true }));`,
        testId,
        value
      );
    await slide('loudness-slider', 50);
    await slide('gain-slider', -6);
    expect(await s.text('[data-testid=gain-value]')).toBe('-6 dB');
    expect(await s.text('[data-testid=loudness-caption]')).toBe('amplify_normalized — 0.50');
    await waitFor('the settings in the player', async () => {
      const got = (await s.invoke('get_amplify_settings')).value as { db: number; normalized: number };
      return got.db === -6 && got.normalized === 0.5 ? true : undefined;
    });
    await s.click('[data-testid=amplify-reset]');
    await waitFor('the reset in the player', async () => {
      const got = (await s.invoke('get_amplify_settings')).value as { db: number; normalized: number };
      return got.db === 0 && got.normalized === 1 ? true : undefined;
    });
    expect(await s.text('[data-testid=gain-value]')).toBe('0 dB');
    expect(await s.text('[data-testid=loudness-value]')).toBe('100');
  });

  test('the next track is heard at the gain the lab set, and at its own level after a reset', async () => {
    await s.goto('/app/debug/audio-amplify');
    await s.waitText('[data-testid=gain-value]');
    const source = peak(tone.signal.subarray(0, RATE * CHANNELS));
    await s.execute(
      `const el = document.querySelector('[data-testid=gain-slider]');
       el.value = '-6'; el.dispatchEvent(new Event('input', { bubbles: true }));`
    );
    await waitFor('the gain in the player', async () =>
      ((await s.invoke('get_amplify_settings')).value as { db: number }).db === -6 ? true : undefined
    );
    // -6 dB is a factor of 0.501
    expect((await heardPeak()) / source).toBeCloseTo(0.501, 2);
    await s.click('[data-testid=amplify-reset]');
    await waitFor('the reset in the player', async () =>
      ((await s.invoke('get_amplify_settings')).value as { db: number }).db === 0 ? true : undefined
    );
    expect((await heardPeak()) / source).toBeCloseTo(1, 2);
  });
});
