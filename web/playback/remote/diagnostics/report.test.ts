// The report's shape: members in their order, only the payloads' errors, a placeholder's missing
// fields left out, and no secret key.
import { bytesToHex } from '@noble/hashes/utils.js';
import { describe, expect, test } from 'vitest';
import {
  buildDiagnosticReport,
  generateDiagnosticKeys,
  newRelayTestResult,
  placeholderEntry,
  type RelayEntry
} from '.';

const id = (digit: string) => digit.repeat(64);

function finished(url: string): RelayEntry {
  const result = newRelayTestResult(url);
  return {
    ...result,
    status: 'fail',
    connect: { ok: true, latency_ms: 12, event_id: null, error: null },
    subscribe: { ok: true, latency_ms: 30, event_id: 'sub:1', error: null },
    request: {
      ok: false,
      latency_ms: null,
      event_id: id('a'),
      error: 'request receive: no matching event received in 15000ms'
    },
    response: { ok: true, latency_ms: 44, event_id: id('b'), error: null },
    presence: { ok: true, latency_ms: 20, event_id: id('c'), error: null },
    payloads: [
      { size: 1024, ok: true, event_id: id('d'), latency_ms: 9, error: null },
      { size: 8192, ok: false, event_id: id('e'), latency_ms: null, error: 'invalid: content too large (8192 bytes)' },
      { size: 16384, ok: false, event_id: null, latency_ms: null, error: 'skipped: previous size failed' },
      { size: 32768, ok: false, event_id: null, latency_ms: null, error: 'skipped: previous size failed' }
    ],
    keepalive: { ok: false, duration_s: 15, disconnects: 1, error: 'disconnected 1 time(s)' },
    messages: [{ type: 'EOSE', raw: 'sub:1', timestamp: 1_700_000_000_000 }]
  };
}

describe('buildDiagnosticReport', () => {
  test('members in order; placeholders without their missing fields; no secret', () => {
    const keys = generateDiagnosticKeys();
    const results = new Map<string, RelayEntry>([
      ['wss://second.example', finished('wss://second.example')],
      ['wss://first.example', placeholderEntry('wss://first.example')]
    ]);
    const report = buildDiagnosticReport(keys, results);

    expect(Object.keys(report)).toEqual(['timestamp', 'browser', 'session_pubkey', 'session_npub', 'relays']);
    expect(report.timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(Object.keys(report.browser)).toEqual(['userAgent', 'platform', 'language']);
    expect(report.session_pubkey).toBe(keys.publicKey);
    expect(report.session_npub).toBe(keys.npub);
    expect(Object.keys(report.relays)).toEqual(['wss://second.example', 'wss://first.example']);

    const member = report.relays['wss://second.example'];
    expect(JSON.parse(JSON.stringify(member))).toEqual({
      status: 'fail',
      connect: { ok: true, latency_ms: 12 },
      subscribe: { ok: true, latency_ms: 30 },
      request: { ok: false, event_id: id('a'), latency_ms: null },
      response: { ok: true, event_id: id('b'), round_trip_ms: 44 },
      presence: { ok: true, latency_ms: 20 },
      payloads: [
        { size: 1024, ok: true, latency_ms: 9, error: null },
        { size: 8192, ok: false, latency_ms: null, error: 'invalid: content too large (8192 bytes)' },
        { size: 16384, ok: false, latency_ms: null, error: 'skipped: previous size failed' },
        { size: 32768, ok: false, latency_ms: null, error: 'skipped: previous size failed' }
      ],
      keepalive: { ok: false, duration_s: 15, disconnects: 1 },
      messages: [{ type: 'EOSE', raw: 'sub:1', timestamp: 1_700_000_000_000 }]
    });
    expect(Object.keys(member)).toEqual([
      'status',
      'connect',
      'subscribe',
      'request',
      'response',
      'presence',
      'payloads',
      'keepalive',
      'messages'
    ]);
    expect(Object.keys(member.response)).toEqual(['ok', 'event_id', 'round_trip_ms']);

    expect(report.relays['wss://first.example']).toEqual({
      status: 'pending',
      connect: {},
      subscribe: {},
      request: {},
      response: {},
      presence: {},
      payloads: [{ size: 1024 }, { size: 8192 }, { size: 16384 }, { size: 32768 }],
      keepalive: {},
      messages: []
    });

    const text = JSON.stringify(report);
    expect(text).not.toContain(keys.nsec);
    expect(text).not.toContain(bytesToHex(keys.secretKey));
  });
});
