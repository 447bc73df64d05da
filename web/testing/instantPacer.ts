// The MusicBrainz pacer for tests whose subject is the requests and answers, not the pacing: it
// keeps its order and its one-second rule on a clock of the test's own, on which a wait passes at
// once. The pacing itself is tested on a clock of its own (services/musicbrainz/pacer.test.ts) and
// against the service on the real clock, which a test switches on with `realClock`.
//   vi.mock('./pacer', (original) => instantPacer(original));
import type * as Pacer from '$services/musicbrainz/pacer';

export const pacerTime = { realClock: false, now: 0 };

export async function instantPacer(original: () => Promise<unknown>): Promise<typeof Pacer> {
  const actual = (await original()) as typeof Pacer;
  const clock: Pacer.PacerClock = {
    now: () => (pacerTime.realClock ? Date.now() : pacerTime.now),
    sleep: (ms) => {
      if (pacerTime.realClock) return new Promise((resolve) => setTimeout(resolve, ms));
      pacerTime.now += ms;
      return Promise.resolve();
    }
  };
  return { ...actual, musicBrainzPacer: new actual.RequestPacer(actual.MUSICBRAINZ_INTERVAL_MS, clock) };
}
