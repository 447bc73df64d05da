// The sending controller against real relays of the tests and the test receiver, and its wait
// for one acknowledgement against a transport the test drives by hand. It runs in Node (the
// relay and the receiver need its sockets), with web storage held in a map.
import { generateSecretKey, type Event } from 'nostr-tools/pure';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { startTestRelay, type TestRelay } from '../../../tests/fixtures/nostr/relay';
import { PlayerStandIn, startTestReceiver, type TestReceiver } from '../../../tests/fixtures/nostr/receiver';
import {
  buildAck,
  buildAckEvent,
  createTransport,
  type RemoteControlSession,
  type RemoteTransport
} from '$playback/remote';
import { createBrowserSession, type SenderState } from './browserSession';
import { sequenceStorageKey } from './sequence';

const started: { close?: () => Promise<void>; stop?: () => Promise<void>; disconnect?: () => Promise<void> }[] = [];
afterEach(async () => {
  vi.useRealTimers();
  for (const item of started.splice(0).reverse()) await (item.disconnect ?? item.stop ?? item.close)?.call(item);
});
const webStorage = new Map<string, string>();
Object.assign(globalThis, {
  localStorage: {
    getItem: (key: string) => webStorage.get(key) ?? null,
    setItem: (key: string, value: string) => void webStorage.set(key, String(value)),
    removeItem: (key: string) => void webStorage.delete(key),
    clear: () => webStorage.clear()
  }
});
beforeEach(() => localStorage.clear());

function sessionFor(relays: TestRelay[]): RemoteControlSession {
  return {
    sessionId: `sess-${Math.random().toString(36).slice(2)}`,
    sessionSecret: 'secret of the pairing',
    relays: relays.map((r) => r.url),
    browserDeviceId: 'desk-1',
    mobileDeviceId: 'phone-1'
  };
}

async function relays(count: number): Promise<TestRelay[]> {
  const made = await Promise.all(Array.from({ length: count }, () => startTestRelay()));
  started.push(...made);
  return made;
}

async function receiver(session: RemoteControlSession): Promise<TestReceiver> {
  const made = await startTestReceiver({ session, player: new PlayerStandIn(30) });
  started.push(made);
  return made;
}

function controller(config: RemoteControlSession, options: Partial<Parameters<typeof createBrowserSession>[0]> = {}) {
  const states: SenderState[] = [];
  const session = createBrowserSession({
    config,
    transport: createTransport({ relays: config.relays, sessionId: config.sessionId }),
    secretKey: generateSecretKey(),
    onStateChange: (state) => states.push(state),
    ...options
  });
  started.push(session);
  return { session, states, last: () => states.at(-1)! };
}

async function waitFor<T>(what: string, probe: () => T | undefined | false): Promise<T> {
  const end = Date.now() + 60_000;
  for (;;) {
    const value = probe();
    if (value !== undefined && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

/** Both sides' subscriptions stand on every relay (an event published earlier would be missed). */
const subscribed = (all: TestRelay[]) =>
  waitFor('the subscriptions', () => all.every((r) => r.subscriptionCount() === 2));

describe('sending through real relays', () => {
  test('play, pause and next run once each on the receiver although both relays deliver them', async () => {
    const both = await relays(2);
    const config = sessionFor(both);
    const device = await receiver(config);
    const { session, last } = controller(config);
    await session.connect();
    expect(last()).toMatchObject({ status: 'connected', connectedRelays: config.relays });
    await subscribed(both);

    for (const action of ['play', 'pause', 'next']) {
      const command = await session.sendAction(action);
      const acked = await waitFor(`the ack of ${action}`, () => last().status === 'acked' && last());
      expect(acked.lastAck?.commandId).toBe(command.commandId);
      expect(acked.lastAck?.commandAction).toBe(action);
      // the receiver answers every copy: one "executed", the other copy "ignored"
      const answers = await waitFor('an answer to each copy', () => {
        const mine = device.acks.filter((ack) => ack.commandId === command.commandId);
        return mine.length === 2 && mine;
      });
      expect(answers.map((a) => a.status).sort()).toEqual(['executed', 'ignored']);
      expect(['Command already in flight', 'Command already processed']).toContain(
        answers.find((a) => a.status === 'ignored')?.reason
      );
    }
    expect(device.player.actions).toEqual(['play', 'pause', 'next']);
  });

  test('a new visit goes on from the last sequence number, so its first command is executed', async () => {
    const one = await relays(1);
    const config = sessionFor(one);
    const device = await receiver(config);
    const first = controller(config);
    await first.session.connect();
    await subscribed(one);
    const sent = [await first.session.sendAction('play'), await first.session.sendAction('next')];
    await waitFor('the second ack', () => first.last().lastAck?.commandId === sent[1].commandId);
    await first.session.disconnect();
    expect(first.last().status).toBe('idle');
    expect(localStorage.getItem(sequenceStorageKey('desk-1'))).toBe('2');

    const again = controller(config);
    await again.session.connect();
    await subscribed(one);
    const next = await again.session.sendAction('pause');
    expect(next.seq).toBe(3);
    await waitFor('the ack', () => again.last().status === 'acked');
    expect(again.last().lastAck).toMatchObject({ commandId: next.commandId, status: 'executed' });

    // a counter that starts at 1 again is refused by the receiver, which remembers seq 3
    const fresh = controller(config, { sequence: { last: () => 0, record: () => {} } });
    await fresh.session.connect();
    await waitFor('the subscriptions', () => one[0].subscriptionCount() === 3);
    const replayed = await fresh.session.sendAction('play');
    await waitFor('the ack', () => fresh.last().status === 'acked');
    expect(fresh.last().lastAck).toMatchObject({
      commandId: replayed.commandId,
      status: 'ignored',
      reason: 'Command already processed'
    });
    expect(device.player.actions).toEqual(['play', 'next', 'pause']);
  });

  test('with the receiver gone the wait ends in a time-out', async () => {
    const one = await relays(1);
    const config = sessionFor(one);
    const { session, last } = controller(config, { ackTimeoutMs: 300 });
    await session.connect();
    await session.sendAction('play');
    expect(last().status).toBe('sent');
    await waitFor('the time-out', () => last().status === 'timeout');
    expect(last()).toMatchObject({ lastError: 'Ack timeout after 300ms', pendingCommandId: '' });
  });
});

describe('waiting for the acknowledgement', () => {
  const config: RemoteControlSession = {
    sessionId: 'sess-hand',
    sessionSecret: 'k',
    relays: ['ws://127.0.0.1:9'],
    browserDeviceId: 'desk-1',
    mobileDeviceId: 'phone-1'
  };
  const phoneKey = generateSecretKey();

  /** A transport whose acknowledgements the test hands in. */
  function handTransport(): RemoteTransport & { deliver: (event: Event) => void } {
    let onAck: (event: Event) => void = () => {};
    return {
      connect: async () => {},
      close: async () => {},
      publishCommand: async () => {},
      publishAck: async () => {},
      subscribeCommands: () => () => {},
      subscribeAcks: (handler) => ((onAck = handler), () => (onAck = () => {})),
      getConnectedRelays: () => config.relays,
      deliver: (event) => onAck(event)
    };
  }

  const ackEvent = (commandId: string, status = 'executed', reason?: string) => {
    const now = Math.floor(Date.now() / 1000);
    return buildAckEvent(
      buildAck({
        sessionId: config.sessionId,
        commandId,
        commandAction: 'play',
        status,
        reason,
        createdAt: now,
        expiresAt: now + 10,
        senderDeviceId: 'phone-1',
        targetDeviceId: 'desk-1',
        sessionSecret: config.sessionSecret
      }),
      phoneKey
    );
  };

  test('only the last command is awaited; the first valid ack decides; an unreadable one is an error', async () => {
    const transport = handTransport();
    const { session, last } = controller(config, { transport });
    await session.connect();
    const first = await session.sendAction('play');
    const second = await session.sendAction('next');
    expect(last()).toMatchObject({ status: 'sent', pendingCommandId: second.commandId });
    expect(last().lastSentCommand).toEqual(second);

    transport.deliver(ackEvent(first.commandId));
    expect(last().status).toBe('sent');
    transport.deliver({ ...ackEvent(second.commandId), content: '{not json' });
    expect(last()).toMatchObject({ status: 'error', pendingCommandId: second.commandId });
    transport.deliver(ackEvent(second.commandId, 'ignored', 'Command already in flight'));
    transport.deliver(ackEvent(second.commandId, 'executed'));
    expect(last()).toMatchObject({ status: 'acked', lastError: '', pendingCommandId: '' });
    expect(last().lastAck).toMatchObject({ status: 'ignored', reason: 'Command already in flight' });
  });

  test('a press before the connection stands fails and still uses its number', async () => {
    const { session, states } = controller(config);
    await expect(session.sendAction('play')).rejects.toMatchObject({
      code: 'error',
      message: 'Nostr transport not connected.'
    });
    expect(states.map((s) => s.status)).toEqual(['sent', 'error']);
    expect(states[1]).toMatchObject({ lastError: 'Nostr transport not connected.', pendingCommandId: '' });
    await expect(session.sendAction('stop')).rejects.toMatchObject({ code: 'ignored' });
    expect(localStorage.getItem(sequenceStorageKey('desk-1'))).toBe('1');
  });

  test('leaving while a command is awaited stops its timer', async () => {
    vi.useFakeTimers();
    const { session, states } = controller(config, { transport: handTransport() });
    await session.connect();
    await session.sendAction('pause');
    await session.disconnect();
    vi.advanceTimersByTime(10_000);
    expect(states.map((s) => s.status)).toEqual(['connecting', 'connected', 'sent', 'idle']);
    expect(session.snapshot()).toMatchObject({ status: 'idle', lastSentCommand: null, pendingCommandId: '' });
  });
});
