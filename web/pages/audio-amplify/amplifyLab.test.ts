import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AmplifySender, SEND_DELAY_MS, formatGain, loudnessCaption, loudnessPercent } from './amplifyLab';

describe('figures', () => {
  it.each([
    [2.5, '+2.5 dB'],
    [0, '0 dB'],
    [-3, '-3 dB'],
    [-20, '-20 dB']
  ])('gain %s reads %s', (db, text) => expect(formatGain(db)).toBe(text));

  it.each([
    [7, 'amplify_normalized — 0.07'],
    [75, 'amplify_normalized — 0.75'],
    [100, 'amplify_normalized — 1.00']
  ])('loudness %s reads %s', (percent, text) => expect(loudnessCaption(percent)).toBe(text));

  it('a player value of 0.333 shows as 33', () => expect(loudnessPercent(0.333)).toBe(33));
});

describe('AmplifySender', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('a drag sends once, after the last movement, with both values as they are then', () => {
    const values = { db: 0, normalized: 1 };
    const send = vi.fn(async () => null);
    const sender = new AmplifySender(() => ({ ...values }), send);
    for (let percent = 100; percent >= 50; percent -= 5) {
      values.normalized = percent / 100;
      sender.schedule();
      vi.advanceTimersByTime(SEND_DELAY_MS - 1);
    }
    expect(send).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(send.mock.calls).toEqual([[{ db: 0, normalized: 0.5 }]]);
  });

  it('a reset sends at once, and a send still scheduled fires with the reset values', () => {
    const values = { db: 6, normalized: 0.4 };
    const send = vi.fn(async () => null);
    const sender = new AmplifySender(() => ({ ...values }), send);
    sender.schedule();
    Object.assign(values, { db: 0, normalized: 1 });
    sender.sendNow({ db: 0, normalized: 1 });
    expect(send).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(SEND_DELAY_MS);
    expect(send.mock.calls).toEqual([[{ db: 0, normalized: 1 }], [{ db: 0, normalized: 1 }]]);
  });

  it('a failing send is not reported', async () => {
    const sender = new AmplifySender(
      () => ({ db: 1, normalized: 1 }),
      async () => Promise.reject(new Error('gone'))
    );
    sender.sendNow({ db: 0, normalized: 1 });
    sender.schedule();
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS);
  });
});
