// The relay diagnostics page in the real window against six relays of the tests on loopback, five
// with one fault each and one healthy: each card shows the step its fault breaks, the healthy relay
// passes every step, Stop in the middle of a run ends every connection, and neither the copied
// report, web storage nor the log holds the secret key. The keep-alive step is shortened from two
// minutes to KEEPALIVE_MS through the record's test field (the engine's tests run the full step on
// their own clock): long enough for two pings and two looks at the connection, so a relay that
// drops after its first ping is seen to drop even when this process is slow to drop it.
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { bytesToHex } from '@noble/hashes/utils.js';
import { nip19 } from 'nostr-tools';
import { generateSecretKey, getPublicKey } from 'nostr-tools/pure';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startTestRelay, type TestRelay } from '../../fixtures/nostr/relay';
import { endWindow, Profile, Session, waitFor } from '../harness';

const SECRET = bytesToHex(generateSecretKey());
const NSEC = nip19.nsecEncode(Uint8Array.from(Buffer.from(SECRET, 'hex')));
const NOTICE = '<img src="x" onerror="window.__diagNoticeRan = true">';
const KEEPALIVE_MS = 40_000;

let relays: Record<'refusing' | 'closing' | 'silent' | 'small' | 'dropping' | 'healthy', TestRelay>;
let profile: Profile | undefined;
let s: Session | undefined;

beforeAll(async () => {
  relays = {
    refusing: await startTestRelay({ refuse: true }),
    closing: await startTestRelay({
      closeBeforeEose: 'blocked: no subscriptions here'
    }),
    silent: await startTestRelay({ noEcho: true }),
    small: await startTestRelay({ maxContentBytes: 10_000 }),
    dropping: await startTestRelay(),
    healthy: await startTestRelay({ notice: NOTICE })
  };
  profile = new Profile();
  s = await Session.start(profile, { secretService: true });
  // the relay list is a setting; a key left in web storage by an earlier version moves to the keyring
  await s.execute(
    `localStorage.setItem('relay_diagnostics', arguments[0]); localStorage.setItem('nostr-diag-sk', arguments[1]);`,
    JSON.stringify({ relays: Object.values(relays).map((r) => r.url), keepaliveMsForTests: KEEPALIVE_MS }),
    SECRET
  );
});

afterAll(async () => {
  await endWindow(s, profile);
  await Promise.all(Object.values(relays ?? {}).map((relay) => relay.close()));
});

interface Row {
  mark: string;
  error: string | null;
}
interface Card {
  status: string;
  rows: Record<string, Row>;
}

/** What a relay's card shows: its badge, and per step (and payload size) the mark and the error. */
function card(relay: TestRelay): Promise<Card | null> {
  return s!.execute<Card | null>(
    `const card = [...document.querySelectorAll('[data-testid="diag-card"]')].find((c) => c.dataset.url === arguments[0]);
     if (!card) return null;
     const rows = {};
     for (const row of card.querySelectorAll('[data-testid^="diag-step-"], [data-testid^="diag-payload-"]')) {
       const name = row.dataset.testid.replace(/^diag-(step-)?/, '');
       rows[name] = {
         mark: row.querySelector('[data-testid="diag-mark"]')?.dataset.mark ?? '',
         error: row.querySelector(':scope > [data-testid="diag-error"]')?.textContent ?? null
       };
     }
     return { status: card.querySelector('[data-testid="diag-status"]').textContent.trim(), rows };`,
    relay.url
  );
}

const until = (what: string, probe: () => Promise<boolean> | boolean, ms?: number) =>
  waitFor(what, async () => (await probe()) || undefined, ms);

const openConnections = () => Object.values(relays).reduce((sum, relay) => sum + relay.connectionCount(), 0);

/** The card's row reads as expected, once it does. */
async function shows(relay: TestRelay, row: string, expected: Row, ms?: number): Promise<void> {
  await until(
    `${row} of ${relay.url} to read ${expected.error}`,
    async () => {
      const shown = (await card(relay))?.rows[row];
      return shown?.mark === expected.mark && shown.error === expected.error;
    },
    ms
  );
}

describe('relay diagnostics', () => {
  test('faults show on their steps, the healthy relay passes, Stop ends every connection, no secret leaks', async () => {
    await s!.goto('/diagnostics/nostr-tesla');
    const npub = await s!.waitText('[data-testid="diag-npub"]');
    expect(npub).toBe(nip19.npubEncode(getPublicKey(Uint8Array.from(Buffer.from(SECRET, 'hex')))));
    expect(await s!.execute('return localStorage.getItem("nostr-diag-sk")')).toBeNull();
    const kept = await s!.invoke('plugin:secret|load', {
      service: 'korvel',
      key: 'nostr-diag-sk'
    });
    expect(kept.value).toBe(SECRET);
    // the nsec stays masked until asked for, and can be copied only while shown
    expect(await s!.text('[data-testid="diag-nsec"]')).toBe('•'.repeat(20));
    expect(await s!.text('[data-testid="diag-nsec-copy"]')).toBeNull();
    await s!.click('[data-testid="diag-nsec-toggle"]');
    expect(await s!.waitText('[data-testid="diag-nsec-copy"]')).toBe('Copy');
    expect(await s!.text('[data-testid="diag-nsec"]')).toBe(NSEC);
    await s!.click('[data-testid="diag-nsec-toggle"]');
    await until('the nsec to be masked', async () => (await s!.text('[data-testid="diag-nsec"]')) === '•'.repeat(20));
    expect(await s!.text('[data-testid="diag-card"]')).toBeNull();

    // run 1: every fault on its step
    await s!.click('[data-testid="diag-run"]');
    await until(
      'six cards',
      async () =>
        (await s!.execute<number>('return document.querySelectorAll(\'[data-testid="diag-card"]\').length')) === 6
    );
    expect(await s!.text('[data-testid="diag-summary"]')).toBeNull();
    await shows(relays.refusing, 'connect', {
      mark: 'fail',
      error: 'connection failed'
    });
    await shows(relays.closing, 'subscribe', {
      mark: 'fail',
      error: 'subscription closed before EOSE: blocked: no subscriptions here'
    });
    await shows(relays.silent, 'request', {
      mark: 'fail',
      error: 'request receive: no matching event received in 15000ms'
    });
    await shows(relays.small, 'payload-16384', {
      mark: 'fail',
      error: 'invalid: content too large (16384 bytes)'
    });
    await shows(relays.small, 'payload-32768', {
      mark: 'fail',
      error: 'skipped: previous size failed'
    });
    // the dropping relay ends its connection once the first keep-alive ping came in
    await until('the first ping', () => relays.dropping.received.filter((e) => e.kind === 24136).length >= 2);
    relays.dropping.dropConnections();
    await shows(relays.dropping, 'keepalive', { mark: 'fail', error: 'disconnected 1 time(s)' }, 60_000);

    await until('the healthy relay to pass', async () => (await card(relays.healthy))?.status === 'PASS', 60_000);
    const healthy = (await card(relays.healthy))!;
    expect(Object.entries(healthy.rows).filter(([, row]) => row.mark !== 'pass')).toEqual([]);
    expect(Object.keys(healthy.rows).length).toBe(5 + 1 + 4 + 1);
    for (const relay of [relays.refusing, relays.closing, relays.dropping])
      expect((await card(relay))?.status).toBe('FAIL');

    // the relay's notice shows in its log as text
    await s!.click(`[data-url="${relays.healthy.url}"] [data-testid="diag-log-toggle"]`);
    const log = await s!.waitText(`[data-url="${relays.healthy.url}"] [data-testid="diag-log"]`);
    expect(log).toContain(NOTICE);
    expect(await s!.execute('return window.__diagNoticeRan ?? null')).toBeNull();

    // the rest is stopped; the summary shows at once and the stopped tests end their connections
    await s!.click('[data-testid="diag-stop"]');
    expect(await s!.waitText('[data-testid="diag-summary-text"]')).toBe('1/6 relays passed');
    await until('every connection to end', () => openConnections() === 0, 30_000);
    await until('the run to end', async () => (await card(relays.silent))?.status === 'FAIL');
    await s!.screenshot('relay-diagnostics');

    // the copied report: the results, no secret key
    await s!.execute(
      `const write = navigator.clipboard.writeText.bind(navigator.clipboard);
       navigator.clipboard.writeText = (text) => { window.__copiedReport = text; return write(text); };`
    );
    await s!.click('[data-testid="diag-copy-report"]');
    await until('"Copied!"', async () => (await s!.text('[data-testid="diag-copy-report"]'))?.trim() === 'Copied!');
    const copied = await s!.execute<string>('return window.__copiedReport');
    const report = JSON.parse(copied);
    expect(report.session_npub).toBe(npub);
    expect(Object.keys(report.relays).sort()).toEqual(
      Object.values(relays)
        .map((r) => r.url)
        .sort()
    );
    expect(report.relays[relays.healthy.url].status).toBe('pass');
    expect(report.relays[relays.healthy.url].response.round_trip_ms).toEqual(expect.any(Number));
    expect(report.relays[relays.small.url].payloads[2].error).toBe('invalid: content too large (16384 bytes)');
    for (const text of [copied, await s!.execute<string>('return JSON.stringify(Object.entries(localStorage))')]) {
      expect(text).not.toContain(NSEC);
      expect(text).not.toContain(SECRET);
    }

    // run 2: Stop while the tests hold their connections
    await s!.click('[data-testid="diag-run"]');
    const holding = [relays.silent, relays.small, relays.dropping, relays.healthy];
    await until('the connections to open', () => holding.every((relay) => relay.connectionCount() === 1));
    await s!.click('[data-testid="diag-stop"]');
    await s!.waitText('[data-testid="diag-summary"]');
    await until('every connection to end after Stop', () => openConnections() === 0, 30_000);

    // Clear Keys: a new key that is not stored, and no results
    await s!.click('[data-testid="diag-clear-keys"]');
    await until('a new npub', async () => (await s!.text('[data-testid="diag-npub"]')) !== npub);
    expect(await s!.text('[data-testid="diag-card"]')).toBeNull();
    const cleared = await s!.invoke('plugin:secret|load', {
      service: 'korvel',
      key: 'nostr-diag-sk'
    });
    expect(cleared.value ?? null).toBeNull();

    const logs = join(profile!.localData, 'logs');
    const logged = readdirSync(logs)
      .map((file) => readFileSync(join(logs, file), 'utf8'))
      .join('\n');
    expect(logged).toContain('Korvel | [INFO]');
    expect(logged).not.toContain(SECRET);
    expect(logged).not.toContain(NSEC);
  });
});
