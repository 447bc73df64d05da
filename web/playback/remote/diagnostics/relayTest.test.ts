// The relay test against real relays of the tests (tests/fixtures/nostr) on loopback, one fault
// each. Time is the test's own clock: the 15 s waits and the two-minute keep-alive pass when the
// test moves the clock on, once the log shows the test waiting for them.
import { createServer, type Server, type Socket } from 'node:net';
import { afterEach, describe, expect, test } from 'vitest';
import { startTestRelay, type RelayFaults, type TestRelay } from '../../../../tests/fixtures/nostr/relay';
import { ManualClock } from '../../../testing/manualClock';
import { bytesToHex } from '@noble/hashes/utils.js';
import {
  CONNECT_TIMEOUT_MS,
  KEEPALIVE_INTERVAL_MS,
  STEP_TIMEOUT_MS,
  generateDiagnosticKeys,
  newRelayTestResult,
  runAllRelayTests,
  runRelayTest,
  type RelayMessage,
  type RelayTestResult
} from '.';

const relays: TestRelay[] = [];
const servers: Server[] = [];
const sockets: Socket[] = [];
afterEach(async () => {
  await Promise.all(relays.splice(0).map((r) => r.close()));
  for (const socket of sockets.splice(0)) socket.destroy();
  await Promise.all(servers.splice(0).map((s) => new Promise((done) => s.close(done))));
});

async function relay(faults: RelayFaults = {}): Promise<TestRelay> {
  const started = await startTestRelay(faults);
  relays.push(started);
  return started;
}

async function until(what: string, probe: () => boolean): Promise<void> {
  const end = Date.now() + 60_000;
  while (!probe()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 10));
  }
}

/** A test under way, with its log and its progress copies. */
function start(url: string, signal?: AbortSignal) {
  const keys = generateDiagnosticKeys();
  const clock = new ManualClock();
  const log: RelayMessage[] = [];
  const progress: RelayTestResult[] = [];
  const done = runRelayTest(url, keys.secretKey, keys.publicKey, {
    clock,
    signal,
    onMessage: (_url, message) => log.push(message),
    onProgress: (_url, copy) => progress.push(copy)
  });
  const oks = (prefix = '') => log.filter((m) => m.type === 'OK' && m.raw.startsWith(prefix)).length;
  return { keys, clock, log, progress, done, oks };
}
type Run = ReturnType<typeof start>;

/** Lets the keep-alive run its window: after each accepted ping the pause passes. */
async function holdKeepalive(run: Run, pings = 8): Promise<void> {
  for (let ping = 1; ping <= pings; ping++) {
    await until(`keep-alive ping ${ping}`, () => run.oks('keepalive-ping') >= ping);
    await run.clock.advance(KEEPALIVE_INTERVAL_MS);
  }
}

/** Lets each wait for a returned event run out once the relay has accepted the event. */
async function waitsRunOut(run: Run, count: number): Promise<void> {
  for (let accepted = 1; accepted <= count; accepted++) {
    await until(`accepted event ${accepted}`, () => run.oks() >= accepted);
    await run.clock.advance(STEP_TIMEOUT_MS);
  }
}

const initial = newRelayTestResult('');
const skipped = (size: number) => ({
  size,
  ok: false,
  event_id: null,
  latency_ms: null,
  error: 'skipped: previous size failed'
});
const passedStep = {
  ok: true,
  latency_ms: expect.any(Number),
  event_id: expect.stringMatching(/^[0-9a-f]{64}$/),
  error: null
};
const held = { ok: true, duration_s: 120, disconnects: 0, error: null };

function expectNoSecret(run: Run, result: RelayTestResult): void {
  const text = JSON.stringify([result, run.log, run.progress]);
  expect(text).not.toContain(bytesToHex(run.keys.secretKey));
  expect(text).not.toContain(run.keys.nsec);
}

describe('relay test against relays with one fault each', () => {
  test('a healthy relay passes every step, eight pings in 120 s, and closes what it opened', async () => {
    const healthy = await relay();
    const run = start(healthy.url);
    await holdKeepalive(run);
    const result = await run.done;

    expect(result.status).toBe('pass');
    expect(result.connect).toEqual({ ok: true, latency_ms: expect.any(Number), event_id: null, error: null });
    expect(result.subscribe).toEqual({ ...passedStep, event_id: expect.any(String) });
    for (const step of [result.request, result.response, result.presence]) expect(step).toEqual(passedStep);
    expect(result.payloads.map((p) => [p.size, p.ok, p.error])).toEqual([
      [1024, true, null],
      [8192, true, null],
      [16384, true, null],
      [32768, true, null]
    ]);
    expect(result.keepalive).toEqual(held);
    expect(result.messages.map((m) => (m.type === 'OK' ? 'OK' : `${m.type} ${m.raw}`))).toEqual([
      `EOSE ${result.subscribe.event_id}`,
      ...Array(3 + 4 + 8).fill('OK'),
      'CLOSED closed by caller',
      'CLOSED relay connection closed'
    ]);
    expect(result.messages[1].raw).toBe(`${result.request.event_id}: `);
    expect(result.messages[8].raw).toMatch(/^keepalive-ping [0-9a-f]{8}: $/);

    // the response names the request; every event was addressed to the key itself
    const [request, response] = healthy.received;
    expect(response.tags).toEqual([
      ['p', run.keys.publicKey],
      ['rid', request.tags[2][1]],
      ['e', request.id]
    ]);
    expect(healthy.received.every((e) => e.tags[0][0] === 'p' && e.tags[0][1] === run.keys.publicKey)).toBe(true);
    expect(healthy.received.map((e) => e.kind)).toEqual([
      24133,
      24134,
      24136,
      ...Array(4).fill(24133),
      ...Array(8).fill(24136)
    ]);
    expect(run.progress.at(-1)).toEqual(result);
    await until('the connection to close', () => healthy.connectionCount() === 0);
    expectNoSecret(run, result);
  });

  test.each<{
    fault: string;
    faults: RelayFaults;
    drive: (run: Run) => Promise<void>;
    expected: (result: RelayTestResult) => void;
  }>([
    {
      fault: 'refuses the connection',
      faults: { refuse: true },
      drive: async () => {},
      expected: (r) => {
        expect(r.connect).toEqual({ ok: false, latency_ms: null, event_id: null, error: 'connection failed' });
        expect({ ...r, connect: initial.connect, url: '' }).toEqual({ ...initial, status: 'fail' });
      }
    },
    {
      fault: 'closes the subscription before its stored events end',
      faults: { closeBeforeEose: 'blocked: no subscriptions here' },
      drive: async () => {},
      expected: (r) => {
        expect(r.connect.ok).toBe(true);
        expect(r.subscribe).toEqual({
          ...initial.subscribe,
          error: 'subscription closed before EOSE: blocked: no subscriptions here'
        });
        expect(r.request).toEqual(initial.request);
        expect(r.keepalive).toEqual(initial.keepalive);
        expect(r.messages.map((m) => `${m.type} ${m.raw}`)).toEqual([
          'CLOSED blocked: no subscriptions here',
          'CLOSED relay connection closed'
        ]);
      }
    },
    {
      fault: 'accepts events but never hands them back',
      faults: { noEcho: true },
      drive: async (run) => {
        await waitsRunOut(run, 4);
        await holdKeepalive(run);
      },
      expected: (r) => {
        for (const [step, label] of [
          [r.request, 'request'],
          [r.response, 'response'],
          [r.presence, 'presence']
        ] as const)
          expect(step).toEqual({
            ok: false,
            latency_ms: null,
            event_id: expect.stringMatching(/^[0-9a-f]{64}$/),
            error: `${label} receive: no matching event received in 15000ms`
          });
        expect(r.payloads).toEqual([
          {
            size: 1024,
            ok: false,
            event_id: expect.stringMatching(/^[0-9a-f]{64}$/),
            latency_ms: null,
            error: 'payload 1024 receive: no matching event received in 15000ms'
          },
          skipped(8192),
          skipped(16384),
          skipped(32768)
        ]);
        expect(r.keepalive).toEqual(held);
      }
    },
    {
      fault: 'refuses large content',
      faults: { maxContentBytes: 10_000 },
      drive: (run) => holdKeepalive(run),
      expected: (r) => {
        for (const step of [r.request, r.response, r.presence]) expect(step).toEqual(passedStep);
        expect(r.payloads.slice(0, 2).map((p) => p.ok)).toEqual([true, true]);
        expect(r.payloads.slice(2)).toEqual([
          {
            size: 16384,
            ok: false,
            event_id: expect.stringMatching(/^[0-9a-f]{64}$/),
            latency_ms: null,
            error: 'invalid: content too large (16384 bytes)'
          },
          skipped(32768)
        ]);
        expect(r.keepalive).toEqual(held);
      }
    },
    {
      fault: 'drops the connection during the keep-alive',
      faults: {},
      drive: async (run) => {
        await until('the first ping', () => run.oks('keepalive-ping') === 1);
        relays.at(-1)!.dropConnections();
        await until('the drop', () => run.log.some((m) => m.raw === 'relay connection closed'));
        await run.clock.advance(KEEPALIVE_INTERVAL_MS);
      },
      expected: (r) => {
        expect(r.payloads.every((p) => p.ok)).toBe(true);
        expect(r.keepalive).toEqual({ ok: false, duration_s: 15, disconnects: 1, error: 'disconnected 1 time(s)' });
        expect(r.messages.filter((m) => m.type === 'CLOSED').map((m) => m.raw)).toEqual([
          'relay connection closed',
          'relay connection closed'
        ]);
      }
    }
  ])('a relay that $fault', async ({ faults, drive, expected }) => {
    const faulty = await relay(faults);
    const run = start(faulty.url);
    await drive(run);
    const result = await run.done;
    expect(result.status).toBe('fail');
    expected(result);
    await until('the connection to close', () => faulty.connectionCount() === 0);
    expectNoSecret(run, result);
  });

  test('a relay that answers the subscription with garbage fails "subscribe": only its own EOSE passes it', async () => {
    const garbled = await relay({ garbageForReq: true });
    const run = start(garbled.url);
    await until('the connection', () => garbled.connectionCount() === 1);
    // longer than the client library's own stand-in for a missing EOSE (4.4 s of real time): a
    // lower bound, which a slow machine only makes longer
    await new Promise((done) => setTimeout(done, 6_000));
    expect(run.log.some((m) => m.type === 'EOSE')).toBe(false);
    await run.clock.advance(STEP_TIMEOUT_MS);
    const result = await run.done;
    expect(result.status).toBe('fail');
    expect(result.subscribe).toMatchObject({ ok: false, error: 'subscribe timed out after 15000ms' });
    expect(result.request.ok).not.toBe(true);
    await until('the connection to close', () => garbled.connectionCount() === 0);
  });

  test('a relay that asks for authentication gets a signed answer, and the test goes on to pass', async () => {
    const guarded = await relay({ requireAuth: true });
    const run = start(guarded.url);
    await holdKeepalive(run);
    const result = await run.done;

    expect(result.status).toBe('pass');
    expect(guarded.authenticated).toEqual([run.keys.publicKey]);
    const auth = result.messages.find((m) => m.type === 'AUTH')!;
    const template = JSON.parse(auth.raw);
    expect(template).toEqual({
      kind: 22242,
      created_at: expect.any(Number),
      tags: [
        ['relay', `${guarded.url}/`],
        ['challenge', expect.stringMatching(/^[0-9a-f]{32}$/)]
      ],
      content: ''
    });
    expectNoSecret(run, result);
  });

  test('a relay that never completes the handshake: "connect timed out after 10000ms", socket closed', async () => {
    let closed = 0;
    const silent = createServer((socket) => {
      sockets.push(socket);
      socket.on('close', () => closed++);
      socket.resume(); // reads the handshake, so the client's end of the connection is seen
    });
    servers.push(silent);
    await new Promise<void>((ready) => silent.listen(0, '127.0.0.1', ready));
    const { port } = silent.address() as { port: number };
    const run = start(`ws://127.0.0.1:${port}`);
    await until('the connection attempt', () => sockets.length === 1);
    await run.clock.advance(CONNECT_TIMEOUT_MS);
    const result = await run.done;
    expect(result.connect.error).toBe('connect timed out after 10000ms');
    expect(result.messages).toEqual([]);
    await until('the socket to close', () => closed === 1);
  });

  test('stopped during the keep-alive: ends at the next ping time, "aborted", connection closed', async () => {
    const healthy = await relay();
    const stop = new AbortController();
    const run = start(healthy.url, stop.signal);
    await until('the first ping', () => run.oks('keepalive-ping') === 1);
    stop.abort();
    await run.clock.advance(KEEPALIVE_INTERVAL_MS);
    const result = await run.done;
    expect(result.status).toBe('fail');
    expect(result.payloads.every((p) => p.ok)).toBe(true);
    expect(result.keepalive).toEqual({ ok: false, duration_s: 15, disconnects: 0, error: 'aborted' });
    await until('the connection to close', () => healthy.connectionCount() === 0);
  });
});

describe('runAllRelayTests', () => {
  test('tests all relays at once; the map lists them in the order their tests ended; stop ends them all', async () => {
    const list = [await relay(), await relay({ refuse: true }), await relay({ closeBeforeEose: 'no' })];
    const keys = generateDiagnosticKeys();
    const stop = new AbortController();
    const ended: string[] = [];
    const results = await runAllRelayTests(
      list.map((r) => r.url),
      keys.secretKey,
      keys.publicKey,
      {
        clock: new ManualClock(),
        signal: stop.signal,
        onProgress: (url, copy) => {
          // the healthy relay is stopped once its subscription is open
          if (url === list[0].url && copy.subscribe.ok) stop.abort();
          if (copy.status === 'pass' || copy.status === 'fail') ended.push(url);
        }
      }
    );
    expect([...results.keys()]).toEqual(ended);
    expect(new Set(ended)).toEqual(new Set(list.map((r) => r.url)));
    expect([...results.values()].map((r) => r.status)).toEqual(['fail', 'fail', 'fail']);
    // stopped at the check that follows the subscription
    const stopped = results.get(list[0].url)!;
    expect(stopped.subscribe.ok).toBe(true);
    expect(stopped.request).toEqual(initial.request);
    await until('every connection to close', () => list.every((r) => r.connectionCount() === 0));
  });
});
