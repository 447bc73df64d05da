// The JSON report of a run, for copying: the webview, the diagnostics public key and each relay's
// results in the map's order. It never carries the secret key, nor step errors other than the
// payloads'; a field that an entry lacks (a placeholder's) is left out.
import type { DiagnosticKeys } from './keys';
import type { RelayEntry } from './records';

function pick<T extends object, K extends keyof T>(record: T, fields: K[]): Partial<Pick<T, K>> {
  const picked: Partial<Pick<T, K>> = {};
  for (const field of fields) if (record[field] !== undefined) picked[field] = record[field];
  return picked;
}

function relayReport(entry: RelayEntry) {
  const { latency_ms: round_trip_ms, ...response } = pick(entry.response, ['ok', 'event_id', 'latency_ms']);
  return {
    status: entry.status,
    connect: pick(entry.connect, ['ok', 'latency_ms']),
    subscribe: pick(entry.subscribe, ['ok', 'latency_ms']),
    request: pick(entry.request, ['ok', 'event_id', 'latency_ms']),
    response: round_trip_ms === undefined ? response : { ...response, round_trip_ms },
    presence: pick(entry.presence, ['ok', 'latency_ms']),
    payloads: entry.payloads.map((payload) => pick(payload, ['size', 'ok', 'latency_ms', 'error'])),
    keepalive: pick(entry.keepalive, ['ok', 'duration_s', 'disconnects']),
    messages: entry.messages.map(({ type, raw, timestamp }) => ({ type, raw, timestamp }))
  };
}

export type DiagnosticReport = ReturnType<typeof buildDiagnosticReport>;

export function buildDiagnosticReport(
  keys: Pick<DiagnosticKeys, 'publicKey' | 'npub'>,
  results: ReadonlyMap<string, RelayEntry>
) {
  const relays: Record<string, ReturnType<typeof relayReport>> = {};
  for (const [url, entry] of results) relays[url] = relayReport(entry);
  return {
    timestamp: new Date().toISOString(),
    browser: { userAgent: navigator.userAgent, platform: navigator.platform, language: navigator.language },
    session_pubkey: keys.publicKey,
    session_npub: keys.npub,
    relays
  };
}
