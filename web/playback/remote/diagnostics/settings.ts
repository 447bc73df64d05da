// Which relays the diagnostics test: the web storage record `relay_diagnostics` with its
// `relays` list, falling back to three public relays. Read at every run. The same record may carry
// `keepaliveMsForTests`, which only the window tests write: a shorter keep-alive step against their
// relays on loopback, so that they do not wait out the full two minutes.
import { readLocalJson } from '$shell/storage';

export const RELAY_DIAGNOSTICS_KEY = 'relay_diagnostics';

export const DIAGNOSTIC_RELAYS: readonly string[] = Object.freeze([
  'wss://relay.damus.io',
  'wss://nos.lol',
  'wss://relay.primal.net'
]);

const isRelayAddress = (value: unknown): value is string =>
  typeof value === 'string' && /^wss?:\/\/[^\s/]+/i.test(value);

function storedRecord(): { relays?: unknown; keepaliveMsForTests?: unknown } | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : readLocalJson(RELAY_DIAGNOSTICS_KEY);
  } catch {
    return undefined; // an unreadable record: the defaults
  }
}

/** The relays under test, in order; a record without a usable list gives the defaults. */
export function diagnosticRelays(): string[] {
  const relays = storedRecord()?.relays;
  if (Array.isArray(relays) && relays.length > 0 && relays.every(isRelayAddress)) return [...relays];
  return [...DIAGNOSTIC_RELAYS];
}

/** The window tests' shorter keep-alive step, when their record sets one (a positive whole number
 *  of milliseconds); otherwise nothing, and the test holds the connection for the full step. */
export function keepaliveMsForTests(): number | undefined {
  const ms = storedRecord()?.keepaliveMsForTests;
  return typeof ms === 'number' && Number.isInteger(ms) && ms > 0 ? ms : undefined;
}
