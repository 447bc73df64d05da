// The test of one relay, step after step over one connection and one subscription, and the run
// over a list of relays at once. A test never fails: every failure ends up in its result. It
// checks its stop signal only between steps; whichever way it ends, it closes its subscription
// and its connection.
import { finalizeEvent, type VerifiedEvent } from 'nostr-tools/pure';
import { SendingOnClosedConnection, type Relay, type Subscription } from 'nostr-tools/relay';
import { errorMessage } from '$shell/errors';
import { authenticate, isAuthRequired, openRelay, publishWithAuth, type AuthSigner } from '../transport';
import {
  CONNECT_TIMEOUT_MS,
  KEEPALIVE_DURATION_MS,
  KEEPALIVE_INTERVAL_MS,
  PAYLOAD_SIZES,
  STEP_TIMEOUT_MS
} from './constants';
import {
  copyResult,
  newPayloadResult,
  newRelayTestResult,
  newStepResult,
  type KeepaliveResult,
  type RelayMessage,
  type RelayMessageType,
  type RelayTestResult,
  type StepResult
} from './records';
import {
  buildPayloadEvent,
  buildPresenceEvent,
  buildRequestEvent,
  buildResponseEvent,
  diagnosticFilter,
  ridOf
} from './testEvents';
import { sleep, systemClock, waitForMatchingEvent, withTimeLimit, type DiagnosticsClock } from './timing';

export interface RelayTestOptions {
  /** A copy of the result at each progress point. */
  onProgress?: (url: string, result: RelayTestResult) => void;
  /** Each entry of the relay's message log as it is made. */
  onMessage?: (url: string, message: RelayMessage) => void;
  /** Asks the test to stop; it ends at its next check, with status "fail". */
  signal?: AbortSignal;
  /** The system's clock unless a test hands in its own. */
  clock?: DiagnosticsClock;
  /** Length of the keep-alive step; the full `KEEPALIVE_DURATION_MS` unless a test shortens it. */
  keepaliveMs?: number;
}

type RoundTrip = { ok: true; latency: number } | { ok: false; error: string };

/** When the client library would count a subscription's stored events as ended without the relay. */
const EOSE_STAND_IN_MS = 2 * STEP_TIMEOUT_MS;

/** A publish on a connection that is gone says so briefly (the client's text quotes the whole event). */
const failureText = (failure: unknown) =>
  failure instanceof SendingOnClosedConnection ? 'relay connection closed' : errorMessage(failure);

export async function runRelayTest(
  url: string,
  secretKey: Uint8Array,
  publicKey: string,
  { onProgress, onMessage, signal, clock = systemClock, keepaliveMs = KEEPALIVE_DURATION_MS }: RelayTestOptions = {}
): Promise<RelayTestResult> {
  const result = newRelayTestResult(url);
  result.status = 'running';
  // late callbacks of the client (an end of stored events reported by its own timer, say) do
  // not reach a result that has been handed back
  let ended = false;
  const log = (type: RelayMessageType, raw: string) => {
    if (ended) return;
    const message = { type, raw, timestamp: clock.now() };
    result.messages.push(message);
    onMessage?.(url, { ...message });
  };
  const report = () => onProgress?.(url, copyResult(result));
  const stopped = () => signal?.aborted === true;
  const since = (start: number) => Math.round(clock.monotonic() - start);
  const signAuth: AuthSigner = async (template) => {
    log('AUTH', JSON.stringify(template));
    return finalizeEvent(template, secretKey);
  };

  // 1. Connect.
  let relay: Relay | undefined;
  let open = false;
  let closeLogged = false;
  const connectStart = clock.monotonic();
  try {
    const connection = openRelay(url, {
      onNotice: (text) => log('NOTICE', text),
      onAuth: signAuth,
      onClose: () => {
        if (!open || closeLogged) return;
        closeLogged = true;
        log('CLOSED', 'relay connection closed');
      }
    });
    relay = connection.relay;
    await withTimeLimit(connection.opened, CONNECT_TIMEOUT_MS, 'connect', clock);
  } catch (failure) {
    relay?.close(); // a connection that opens after its bound is not used
    result.connect = { ...newStepResult(), error: failureText(failure) };
    result.status = 'fail';
    ended = true;
    report();
    return result;
  }
  open = true;
  const connection = relay;
  result.connect = { ...newStepResult(), ok: true, latency_ms: since(connectStart) };

  let live: Subscription | undefined;
  const conclude = (): RelayTestResult => {
    live?.close();
    connection.close();
    ended = true;
    report();
    return result;
  };
  const endEarly = () => {
    result.status = 'fail';
    return conclude();
  };

  /** One subscription; answers the reason when the relay closes it before its stored events end. */
  const subscribeOnce = () =>
    new Promise<{ subscription: Subscription; closedWith?: string }>((settle) => {
      let eosed = false;
      let closed = false;
      const subscription: Subscription = connection.subscribe([diagnosticFilter(publicKey)], {
        // the client library stands in for a missing EOSE after a few seconds of its own; the step
        // must pass only on the relay's own EOSE, so its stand-in comes after the step's bound
        eoseTimeout: EOSE_STAND_IN_MS,
        onevent: () => {},
        oneose: () => {
          if (closed) return;
          eosed = true;
          live = subscription;
          log('EOSE', subscription.id);
          settle({ subscription });
        },
        onclose: (reason) => {
          closed = true;
          if (live === subscription) live = undefined;
          log('CLOSED', reason);
          if (!eosed) settle({ subscription, closedWith: reason });
        }
      });
    });

  /** Subscribes; a relay that asks for authentication first gets it, and one more subscription. */
  async function subscribe(): Promise<Subscription> {
    for (let attempt = 1; ; attempt++) {
      const { subscription, closedWith } = await subscribeOnce();
      if (closedWith === undefined) return subscription;
      if (attempt === 1 && isAuthRequired(closedWith) && (await authenticate(connection, signAuth))) continue;
      throw new Error(`subscription closed before EOSE: ${closedWith}`);
    }
  }

  /**
   * Publishes the event and waits for it to come back through the subscription. The wait listens
   * from before the publish, so an event that a relay hands back before its OK still counts.
   */
  async function roundTrip(label: string, subscription: Subscription, event: VerifiedEvent): Promise<RoundTrip> {
    const listening = new AbortController();
    const start = clock.monotonic();
    const returned = waitForMatchingEvent(subscription, (e) => e.id === event.id, STEP_TIMEOUT_MS, `${label} receive`, {
      clock,
      signal: listening.signal
    });
    returned.catch(() => {}); // a failed publish ends the wait without awaiting it
    try {
      const accepted = await withTimeLimit(
        publishWithAuth(connection, event, signAuth),
        STEP_TIMEOUT_MS,
        `${label} publish`,
        clock
      );
      log('OK', `${event.id}: ${accepted}`);
    } catch (failure) {
      listening.abort();
      return { ok: false, error: failureText(failure) };
    }
    try {
      await returned;
      return { ok: true, latency: since(start) };
    } catch (failure) {
      return { ok: false, error: failureText(failure) };
    }
  }

  async function step(label: string, subscription: Subscription, event: VerifiedEvent): Promise<StepResult> {
    const outcome = await roundTrip(label, subscription, event);
    return outcome.ok
      ? { ok: true, latency_ms: outcome.latency, event_id: event.id, error: null }
      : { ok: false, latency_ms: null, event_id: event.id, error: outcome.error };
  }

  async function payloads(subscription: Subscription): Promise<void> {
    for (const [index, size] of PAYLOAD_SIZES.entries()) {
      if (stopped()) return;
      const event = buildPayloadEvent(secretKey, publicKey, size);
      const outcome = await roundTrip(`payload ${size}`, subscription, event);
      if (outcome.ok) {
        result.payloads[index] = { size, ok: true, event_id: event.id, latency_ms: outcome.latency, error: null };
        report();
        continue;
      }
      result.payloads[index] = { ...newPayloadResult(size), event_id: event.id, error: outcome.error };
      for (const [later, laterSize] of PAYLOAD_SIZES.entries())
        if (later > index)
          result.payloads[later] = { ...newPayloadResult(laterSize), error: 'skipped: previous size failed' };
      report();
      return;
    }
  }

  /** Holds the connection for the keep-alive window with a presence ping every interval. */
  async function keepalive(): Promise<KeepaliveResult> {
    const start = clock.now();
    const deadline = start + keepaliveMs;
    let disconnects = 0;
    let held = true;
    while (clock.now() < deadline) {
      if (stopped()) {
        held = false;
        break;
      }
      if (!connection.connected) {
        disconnects += 1;
        held = false;
        break;
      }
      const remaining = deadline - clock.now();
      if (remaining <= 0) break;
      const ping = buildPresenceEvent(secretKey, publicKey);
      try {
        const bound = Math.min(STEP_TIMEOUT_MS, remaining);
        const accepted = await withTimeLimit(
          publishWithAuth(connection, ping, signAuth),
          bound,
          'keepalive ping',
          clock
        );
        log('OK', `keepalive-ping ${ping.id.slice(0, 8)}: ${accepted}`);
      } catch {
        disconnects += 1;
        held = false;
        break;
      }
      report();
      const pause = Math.min(KEEPALIVE_INTERVAL_MS, deadline - clock.now());
      if (pause > 0) await sleep(pause, clock);
    }
    const error = held ? null : disconnects > 0 ? `disconnected ${disconnects} time(s)` : 'aborted';
    return {
      ok: held && connection.connected,
      duration_s: Math.round((clock.now() - start) / 1000),
      disconnects,
      error
    };
  }

  try {
    report();
    if (stopped()) return endEarly();

    const subscribeStart = clock.monotonic();
    let subscription: Subscription;
    try {
      subscription = await withTimeLimit(subscribe(), STEP_TIMEOUT_MS, 'subscribe', clock);
    } catch (failure) {
      result.subscribe = { ...newStepResult(), error: failureText(failure) };
      return endEarly();
    }
    result.subscribe = { ok: true, latency_ms: since(subscribeStart), event_id: subscription.id, error: null };
    report();
    if (stopped()) return endEarly();

    const request = buildRequestEvent(secretKey, publicKey);
    result.request = await step('request', subscription, request);
    report();
    if (stopped()) return endEarly();

    const response = buildResponseEvent(secretKey, publicKey, ridOf(request), request.id);
    result.response = await step('response', subscription, response);
    report();
    if (stopped()) return endEarly();

    result.presence = await step('presence', subscription, buildPresenceEvent(secretKey, publicKey));
    report();
    if (stopped()) return endEarly();

    await payloads(subscription);
    if (stopped()) return endEarly();

    result.keepalive = await keepalive();
    const steps = [result.connect, result.subscribe, result.request, result.response, result.presence];
    const passed = [...steps, ...result.payloads, result.keepalive].every((record) => record.ok);
    result.status = passed ? 'pass' : 'fail';
    return conclude();
  } catch (failure) {
    log('ERROR', failureText(failure));
    result.status = 'fail';
    return conclude();
  }
}

/**
 * Tests every relay at once with the same options; the map holds each relay's result in the order
 * in which the tests ended, once all have ended.
 */
export async function runAllRelayTests(
  urls: readonly string[],
  secretKey: Uint8Array,
  publicKey: string,
  options: RelayTestOptions = {}
): Promise<Map<string, RelayTestResult>> {
  const results = new Map<string, RelayTestResult>();
  await Promise.all(
    urls.map(async (url) => {
      results.set(url, await runRelayTest(url, secretKey, publicKey, options));
    })
  );
  return results;
}
