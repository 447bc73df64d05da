// The amplification lab in the real window: the lab's sliders reach the native player. (The
// media server set-up runs in a namespace of its own: discovery/dlna-setup.e2e.ts.)
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from './harness';

let profile: Profile;
let s: Session;

beforeAll(async () => {
  profile = new Profile();
  s = await Session.start(profile);
});
afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
});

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
});
