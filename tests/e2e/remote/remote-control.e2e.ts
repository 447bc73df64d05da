// The remote-control page in the real window against two relays of the tests on loopback and
// the test receiver (in this Node process) as the paired device: commands reach the receiver
// once although both relays carry them, acknowledgements show on the page, a new visit goes on
// with the sequence, and with the receiver gone the wait ends in the time-out.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { loadReceiver, type LoadedReceiver } from '../../fixtures/nostr/loadReceiver';
import { startTestRelay, type TestRelay } from '../../fixtures/nostr/relay';
import type { TestReceiver } from '../../fixtures/nostr/receiver';
import { endWindow, Profile, Session, waitFor } from '../harness';

const SECRET = `pairing-secret-${process.pid}`;
const pairing = (relays: TestRelay[]) => ({
  sessionId: `e2e-session-${process.pid}`,
  relays: relays.map((relay) => relay.url),
  browserDeviceId: 'desk-e2e',
  mobileDeviceId: 'phone-e2e'
});

let relays: TestRelay[] = [];
let loaded: LoadedReceiver | undefined;
let device: TestReceiver | undefined;
let profile: Profile | undefined;
let s: Session | undefined;

beforeAll(async () => {
  relays = [
    // a relay's notice is text: markup in it must never run
    await startTestRelay({ notice: '<img src="x" onerror="window.__noticeRan = true">' }),
    await startTestRelay()
  ];
  loaded = await loadReceiver();
  device = await loaded.module.startTestReceiver({
    session: { ...pairing(relays), sessionSecret: SECRET },
    player: new loaded.module.PlayerStandIn(30)
  });
  profile = new Profile();
  s = await Session.start(profile, { secretService: true });
  await s.execute(
    'localStorage.setItem(arguments[0], arguments[1])',
    'remote-control-session',
    JSON.stringify(pairing(relays))
  );
  const stored = await s.invoke('plugin:secret|store', {
    service: 'korvel',
    key: 'remote-control-session-secret',
    value: SECRET
  });
  expect(stored.ok).toBe(true);
});

afterAll(async () => {
  await endWindow(s, profile);
  await device?.stop();
  await Promise.all(relays.map((relay) => relay.close()));
  await loaded?.close();
});

const shown = (id: string) => s!.text(`[data-testid="remote-${id}"]`);
const until = (what: string, probe: () => Promise<boolean>) => waitFor(what, async () => (await probe()) || undefined);

/** The page and the receiver have their subscriptions open on both relays. */
const subscribed = () => until('the subscriptions', async () => relays.every((r) => r.subscriptionCount() === 2));

async function enter(): Promise<void> {
  await s!.goto('/app/remote-control');
  await until('the connection', async () => (await shown('status')) === 'connected');
  await subscribed();
}

/** Presses a button and answers the `commandId` of the command it sent. */
async function press(action: string): Promise<string> {
  const before = await shown('last-sent');
  await s!.click(`[data-testid="remote-${action}"]`);
  const sent = await waitFor('the command', async () => {
    const text = await shown('last-sent');
    return text !== before && text?.endsWith(` ${action}`) ? text : undefined;
  });
  return sent.split(' ')[0];
}

describe('remote control', () => {
  test('commands reach the receiver once each; new visits go on; without it the page times out', async () => {
    await enter();
    expect(await shown('relays')).toBe(relays.map((r) => r.url).join(', '));
    expect(await shown('session')).toBe(`e2e-session-${process.pid}`);
    expect(await shown('last-sent')).toBe('-');

    for (const action of ['play', 'pause', 'next']) {
      const commandId = await press(action);
      await until(`the ack of ${action}`, async () => (await shown('status')) === 'acked');
      // one copy is executed, the copy from the other relay answered "ignored"
      expect(await shown('last-ack')).toMatch(new RegExp(`^${commandId} (executed|ignored)$`));
      await until('both answers', async () => device!.acks.filter((a) => a.commandId === commandId).length === 2);
      expect(
        device!.acks
          .filter((a) => a.commandId === commandId)
          .map((a) => a.status)
          .sort()
      ).toEqual(['executed', 'ignored']);
    }
    expect(device!.player.actions).toEqual(['play', 'pause', 'next']);

    // the identity key and the session secret stay out of web storage
    const identity = await s!.invoke('plugin:secret|load', {
      service: 'korvel',
      key: 'korvel-remote-control-identity:desk-e2e'
    });
    expect(identity.value).toMatch(/^[0-9a-f]{64}$/);
    const webStorage = await s!.execute<string>('return JSON.stringify(Object.entries(localStorage))');
    expect(webStorage).not.toContain(SECRET);
    expect(webStorage).not.toContain(identity.value);

    // leaving closes the page's connections; on the next visit the receiver executes, not refuses
    await s!.goto('/app/queue');
    await until('the page to disconnect', async () => relays.every((r) => r.connectionCount() === 1));
    await enter();
    expect(await shown('status')).toBe('connected');
    const again = await press('next');
    await until('the ack', async () => (await shown('status')) === 'acked');
    await until('the answers', async () => device!.acks.filter((a) => a.commandId === again).length === 2);
    expect(device!.acks.find((a) => a.commandId === again && a.status === 'executed')).toBeTruthy();
    expect(device!.player.actions).toEqual(['play', 'pause', 'next', 'next']);

    await device!.stop();
    device = undefined;
    await press('pause');
    await until('the time-out', async () => (await shown('status')) === 'timeout');
    expect(await shown('last-error')).toBe('Ack timeout after 5000ms');
    expect(await s!.execute('return window.__noticeRan ?? null')).toBeNull();
  });
});
