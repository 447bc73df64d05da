// The relay transport against real relays of the tests (tests/fixtures/nostr) on loopback.
import { generateSecretKey } from 'nostr-tools/pure';
import type { Event } from 'nostr-tools/pure';
import { afterEach, describe, expect, test } from 'vitest';
import { startTestRelay, type TestRelay } from '../../../tests/fixtures/nostr/relay';
import { buildCommand, buildCommandEvent, createTransport, type RemoteTransport } from '.';

const relays: TestRelay[] = [];
const transports: RemoteTransport[] = [];
afterEach(async () => {
  await Promise.all(transports.splice(0).map((t) => t.close()));
  await Promise.all(relays.splice(0).map((r) => r.close()));
});

async function relay(faults: Parameters<typeof startTestRelay>[0] = {}) {
  const started = await startTestRelay(faults);
  relays.push(started);
  return started;
}

function transport(urls: string[], told: string[][] = [], sessionId = 'sess-t') {
  const made = createTransport({ relays: urls, sessionId, onRelayStateChange: (list) => told.push(list) });
  transports.push(made);
  return made;
}

function commandEvent(commandId: string, sessionId = 'sess-t') {
  const now = Math.floor(Date.now() / 1000);
  const command = buildCommand({
    sessionId,
    commandId,
    seq: 1,
    action: 'play',
    createdAt: now,
    expiresAt: now + 10,
    senderDeviceId: 'desk',
    targetDeviceId: 'phone',
    sessionSecret: 's'
  });
  return buildCommandEvent(command, generateSecretKey());
}

async function waitFor<T>(probe: () => T | undefined, what: string): Promise<T> {
  const end = Date.now() + 60_000;
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

describe('relay transport', () => {
  test('no relays, or none that open: "No Nostr relays connected."; unconnected calls fail', async () => {
    const refusing = await relay({ refuse: true });
    for (const urls of [[], [refusing.url, 'ws://127.0.0.1:1']]) {
      const told: string[][] = [];
      const t = transport(urls, told);
      await expect(t.connect()).rejects.toThrow('No Nostr relays connected.');
      expect(told).toEqual([[]]);
      await expect(t.publishCommand(commandEvent('cmd_x'))).rejects.toThrow('Nostr transport not connected.');
      expect(() => t.subscribeAcks(() => {})).toThrow('Nostr transport not connected.');
    }
  });

  test('one relay of two refuses: connected with the other; each relay delivers its copy', async () => {
    const refusing = await relay({ refuse: true });
    const first = await relay({ notice: '<b>relay notice</b>' });
    const second = await relay();
    const told: string[][] = [];
    const sender = transport([first.url, refusing.url, second.url], told);
    await sender.connect();
    expect(sender.getConnectedRelays()).toEqual([first.url, second.url]);
    expect(told).toEqual([[first.url, second.url]]);

    const receiver = transport([first.url, second.url]);
    await receiver.connect();
    const seen: Event[] = [];
    const other: Event[] = [];
    const end = receiver.subscribeCommands((event) => seen.push(event));
    const foreign = transport([first.url], [], 'another-session');
    await foreign.connect();
    foreign.subscribeCommands((event) => other.push(event));
    await waitFor(
      () => (first.subscriptionCount() === 2 && second.subscriptionCount() === 1 ? true : undefined),
      'the subscriptions to open'
    );
    const event = commandEvent('cmd_both');
    await sender.publishCommand(event);
    await waitFor(() => (seen.length >= 2 ? true : undefined), 'both copies');
    expect(seen.map((e) => e.id)).toEqual([event.id, event.id]);
    expect(other).toEqual([]);

    expect(first.subscriptionCount()).toBe(2);
    end();
    await waitFor(
      () => (first.subscriptionCount() === 1 && second.subscriptionCount() === 0 ? true : undefined),
      'the subscriptions to close'
    );
    await sender.close();
    expect(told.at(-1)).toEqual([]);
    expect(sender.getConnectedRelays()).toEqual([]);
    await expect(sender.publishCommand(event)).rejects.toThrow('Nostr transport not connected.');
  });

  test('relays that never echo or drop the connection do not fail publishing', async () => {
    const silent = await relay({ noEcho: true });
    const dropping = await relay({ dropAfterSeconds: 0 });
    const t = transport([silent.url, dropping.url]);
    await t.connect();
    await waitFor(() => (dropping.connectionCount() === 0 ? true : undefined), 'the drop');
    await expect(t.publishCommand(commandEvent('cmd_lost'))).resolves.toBeUndefined();
    expect(silent.received.map((e) => JSON.parse(e.content).commandId)).toEqual(['cmd_lost']);
  });
});
