import { expect, test } from 'vitest';
import { RequestPacer, type PacerClock } from './pacer';

/** A clock that advances only when the pacer sleeps or a request takes its time. */
function fakeClock(): PacerClock & { t: number; sleeps: number[] } {
  const clock = {
    t: 0,
    sleeps: [] as number[],
    now: () => clock.t,
    async sleep(ms: number) {
      clock.sleeps.push(ms);
      clock.t += ms;
    }
  };
  return clock;
}

test('requests from many callers start one at a time, each a full interval after the last answer', async () => {
  const clock = fakeClock();
  const pacer = new RequestPacer(1000, clock);
  const spans: [number, number][] = [];
  const request =
    (took: number, fails = false) =>
    async () => {
      const start = clock.t;
      clock.t += took;
      spans.push([start, clock.t]);
      if (fails) throw new Error('refused');
      return took;
    };
  const results = await Promise.allSettled([
    pacer.run(request(300)),
    pacer.run(request(50, true)),
    pacer.run(request(0)),
    pacer.run(request(10))
  ]);
  expect(results.map((r) => r.status)).toEqual(['fulfilled', 'rejected', 'fulfilled', 'fulfilled']);
  expect(spans.map(([start]) => start)).toEqual([0, 1300, 2350, 3350]);
  for (let i = 1; i < spans.length; i++) expect(spans[i][0] - spans[i - 1][1]).toBeGreaterThanOrEqual(1000);
});

test('an answer may ask for a longer pause; a shorter one leaves the interval', async () => {
  const clock = fakeClock();
  const pacer = new RequestPacer(1000, clock);
  const starts: number[] = [];
  const busy = Object.assign(new Error('busy'), { retry: 5000 });
  const send = (outcome?: Error) => async () => {
    starts.push(clock.t);
    if (outcome) throw outcome;
  };
  const pause = (outcome: unknown) => (outcome as { retry?: number } | undefined)?.retry ?? 200;
  await Promise.allSettled([pacer.run(send(busy), pause), pacer.run(send(), pause), pacer.run(send(), pause)]);
  expect(starts).toEqual([0, 5000, 6000]);
});

test('a request sent after a long quiet spell goes out at once', async () => {
  const clock = fakeClock();
  const pacer = new RequestPacer(1000, clock);
  await pacer.run(async () => undefined);
  clock.t += 5000;
  await pacer.run(async () => undefined);
  expect(clock.sleeps).toEqual([]);
});
