// Time for the relay test: one clock for the wall time, the latencies and every timer, so tests can
// hand in one of their own (the two-minute keep-alive, the 15 s waits) instead of the system's.
import type { Event } from 'nostr-tools/pure';
import type { Subscription } from 'nostr-tools/relay';

export interface DiagnosticsClock {
  /** Wall clock, milliseconds since the Unix epoch. */
  now(): number;
  /** Milliseconds of a monotonic clock, for latencies. */
  monotonic(): number;
  /** Runs `run` once after `ms`; answers a function that cancels it. */
  after(ms: number, run: () => void): () => void;
}

export const systemClock: DiagnosticsClock = {
  now: () => Date.now(),
  monotonic: () => performance.now(),
  after(ms, run) {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  }
};

export function sleep(ms: number, clock: DiagnosticsClock = systemClock): Promise<void> {
  return new Promise((done) => clock.after(ms, done));
}

/**
 * The operation's outcome, or the failure "{label} timed out after {ms}ms" when it has not settled
 * within `ms`; the timer is cancelled as soon as the operation settles.
 */
export function withTimeLimit<T>(
  operation: Promise<T>,
  ms: number,
  label: string,
  clock: DiagnosticsClock = systemClock
): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const cancel = clock.after(ms, () => reject(new Error(`${label} timed out after ${ms}ms`)));
    operation.then(
      (value) => {
        cancel();
        resolve(value);
      },
      (failure: unknown) => {
        cancel();
        reject(failure);
      }
    );
  });
}

/**
 * The first event on the subscription that passes `matches`. While it waits it holds the
 * subscription's event callback and hands every other event to the callback it replaced, which
 * it puts back when the wait ends: on a match, after `ms` with the failure "{label}: no matching
 * event received in {ms}ms", or when `signal` fires (with the signal's reason).
 */
export function waitForMatchingEvent(
  subscription: Subscription,
  matches: (event: Event) => boolean,
  ms: number,
  label: string,
  { clock = systemClock, signal }: { clock?: DiagnosticsClock; signal?: AbortSignal } = {}
): Promise<Event> {
  return new Promise<Event>((resolve, reject) => {
    const replaced = subscription.onevent;
    const end = () => {
      cancel();
      signal?.removeEventListener('abort', onAbort);
      subscription.onevent = replaced;
    };
    const onAbort = () => {
      end();
      reject(signal?.reason);
    };
    const cancel = clock.after(ms, () => {
      end();
      reject(new Error(`${label}: no matching event received in ${ms}ms`));
    });
    signal?.addEventListener('abort', onAbort);
    subscription.onevent = (event) => {
      if (!matches(event)) return replaced(event);
      end();
      resolve(event);
    };
  });
}
