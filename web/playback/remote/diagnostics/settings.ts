// Which relays the diagnostics test: the web storage record `relay_diagnostics` with its
// `relays` list, falling back to three public relays. Read at every run.
import { readLocalJson } from '$shell/storage';

export const RELAY_DIAGNOSTICS_KEY = 'relay_diagnostics';

export const DIAGNOSTIC_RELAYS: readonly string[] = Object.freeze([
  'wss://relay.damus.io',
  'wss://nos.lol',
  'wss://relay.primal.net'
]);

const isRelayAddress = (value: unknown): value is string =>
  typeof value === 'string' && /^wss?:\/\/[^\s/]+/i.test(value);

/** The relays under test, in order; a record without a usable list gives the defaults. */
export function diagnosticRelays(): string[] {
  let stored: { relays?: unknown } | undefined;
  try {
    stored = typeof localStorage === 'undefined' ? undefined : readLocalJson(RELAY_DIAGNOSTICS_KEY);
  } catch {
    stored = undefined; // an unreadable record: the defaults
  }
  const relays = stored?.relays;
  if (Array.isArray(relays) && relays.length > 0 && relays.every(isRelayAddress)) return [...relays];
  return [...DIAGNOSTIC_RELAYS];
}
