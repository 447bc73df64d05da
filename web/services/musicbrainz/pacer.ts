// Keeps the requests to one outside service at least an interval apart, whoever sends them. A
// request starts only after the previous one has been answered and the interval has passed
// since that answer, so the service never sees two arrivals closer than the interval, however
// late the previous request reached it. An answer may ask for a longer pause (Retry-After).

export interface PacerClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

const realClock: PacerClock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms))
};

export class RequestPacer {
  private tail: Promise<unknown> = Promise.resolve();
  private nextStart = 0;

  constructor(
    readonly intervalMs: number,
    private readonly clock: PacerClock = realClock
  ) {}

  /**
   * Runs `send` in its turn. `pauseAfter` may name a longer pause than the interval for what
   * the request ended with (its result or its error).
   */
  run<T>(send: () => Promise<T>, pauseAfter: (outcome: unknown) => number = () => 0): Promise<T> {
    const turn = this.tail.then(async () => {
      const wait = this.nextStart - this.clock.now();
      if (wait > 0) await this.clock.sleep(wait);
      let outcome: unknown;
      try {
        outcome = await send();
        return outcome as T;
      } catch (error) {
        outcome = error;
        throw error;
      } finally {
        this.nextStart = this.clock.now() + Math.max(this.intervalMs, pauseAfter(outcome));
      }
    });
    this.tail = turn.catch(() => undefined);
    return turn;
  }
}

/** The MusicBrainz web service allows one request per second from one client. */
export const MUSICBRAINZ_INTERVAL_MS = 1_000;

/** The one pacer of every request to the MusicBrainz web service. */
export const musicBrainzPacer = new RequestPacer(MUSICBRAINZ_INTERVAL_MS);
