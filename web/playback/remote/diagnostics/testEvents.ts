// The test's events, each addressed to the diagnostics key itself (tag `p`), so a relay that
// passes events to live subscriptions hands every one of them back to the test.
import { finalizeEvent, type VerifiedEvent } from 'nostr-tools/pure';
import type { Filter } from 'nostr-tools/filter';
import { randomId } from '$shell/ids';
import { KIND_DIAG_PRESENCE, KIND_DIAG_REQUEST, KIND_DIAG_RESPONSE, SINCE_LOOKBACK_SECONDS } from './constants';

const unixSeconds = () => Math.floor(Date.now() / 1000);

function sign(kind: number, tags: string[][], content: string, secretKey: Uint8Array): VerifiedEvent {
  return finalizeEvent({ kind, created_at: unixSeconds(), tags, content }, secretKey);
}

export const buildRequestEvent = (secretKey: Uint8Array, publicKey: string) =>
  sign(
    KIND_DIAG_REQUEST,
    [
      ['p', publicKey],
      ['korvel', 'remote-test'],
      ['rid', randomId(21)]
    ],
    `korvel-diag-request-${randomId(8)}`,
    secretKey
  );

export const buildResponseEvent = (secretKey: Uint8Array, publicKey: string, rid: string, requestId: string) =>
  sign(
    KIND_DIAG_RESPONSE,
    [
      ['p', publicKey],
      ['rid', rid],
      ['e', requestId]
    ],
    `korvel-diag-response-${randomId(8)}`,
    secretKey
  );

export const buildPresenceEvent = (secretKey: Uint8Array, publicKey: string) =>
  sign(
    KIND_DIAG_PRESENCE,
    [
      ['p', publicKey],
      ['korvel', 'presence']
    ],
    `korvel-diag-presence-${randomId(8)}`,
    secretKey
  );

export const buildPayloadEvent = (secretKey: Uint8Array, publicKey: string, size: number) =>
  sign(
    KIND_DIAG_REQUEST,
    [
      ['p', publicKey],
      ['korvel', 'payload-test'],
      ['rid', randomId(21)]
    ],
    'x'.repeat(size),
    secretKey
  );

/** The `rid` tag's value of a test event. */
export const ridOf = (event: { tags: string[][] }) => event.tags.find(([name]) => name === 'rid')?.[1] ?? '';

/** The one filter of a test's subscription: every test kind addressed to the key, from a minute ago. */
export const diagnosticFilter = (publicKey: string): Filter => ({
  kinds: [KIND_DIAG_REQUEST, KIND_DIAG_RESPONSE, KIND_DIAG_PRESENCE],
  '#p': [publicKey],
  since: unixSeconds() - SINCE_LOOKBACK_SECONDS
});
