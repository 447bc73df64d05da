// The records, their authentication and the two acceptance tables, each rule with its own text.
import { nip19 } from 'nostr-tools';
import { generateSecretKey, verifyEvent } from 'nostr-tools/pure';
import { describe, expect, test } from 'vitest';
import {
  ackAuthText,
  buildAck,
  buildAckEvent,
  buildCommand,
  buildCommandEvent,
  commandAuthText,
  computeAuth,
  createRemoteIdentity,
  createReplayCache,
  markCommandProcessed,
  parseAckEvent,
  remoteIdentityStorageKey,
  validateAck,
  validateCommand,
  type RemoteAck,
  type RemoteCommand,
  type SecretStore
} from '.';

const NOW = 1_760_000_000;
const SECRET = 'shared-secret-ü';
const session = { sessionId: 'sess-1', browserDeviceId: 'desk-1', mobileDeviceId: 'phone-1' };
const key = generateSecretKey();

function command(fields: Partial<Parameters<typeof buildCommand>[0]> = {}): RemoteCommand {
  return buildCommand({
    sessionId: session.sessionId,
    commandId: 'cmd_abcdefghijkl',
    seq: 7,
    action: 'play',
    createdAt: NOW,
    expiresAt: NOW + 10,
    senderDeviceId: session.browserDeviceId,
    targetDeviceId: session.mobileDeviceId,
    sessionSecret: SECRET,
    ...fields
  });
}

function ack(fields: Partial<Parameters<typeof buildAck>[0]> = {}): RemoteAck {
  return buildAck({
    sessionId: session.sessionId,
    commandId: 'cmd_abcdefghijkl',
    commandAction: 'play',
    status: 'executed',
    createdAt: NOW,
    expiresAt: NOW + 10,
    senderDeviceId: session.mobileDeviceId,
    targetDeviceId: session.browserDeviceId,
    sessionSecret: SECRET,
    ...fields
  });
}

/** The rule's text, or "accepted". */
function verdict(run: () => unknown): string {
  try {
    run();
    return 'accepted';
  } catch (error) {
    const { code, message } = error as { code?: string; message: string };
    expect(code).toBe('ignored');
    return message;
  }
}

describe('authentication', () => {
  test('HMAC-SHA256 as lower-case hex (RFC 4231 case 2)', () => {
    expect(computeAuth('Jefe', 'what do ya want for nothing?')).toBe(
      '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843'
    );
  });

  test('the texts join the fields with "|"; an ack without a reason ends with "|"', () => {
    const c = command();
    expect(commandAuthText(c)).toBe(
      `1|korvel|remote-control|sess-1|cmd_abcdefghijkl|7|play|${NOW}|${NOW + 10}|desk-1|phone-1`
    );
    expect(c.auth).toBe(computeAuth(SECRET, commandAuthText(c)));
    expect(Object.keys(c)).toEqual([
      'v',
      'app',
      'feature',
      'sessionId',
      'commandId',
      'seq',
      'action',
      'createdAt',
      'expiresAt',
      'senderDeviceId',
      'targetDeviceId',
      'auth'
    ]);
    const plain = ack();
    expect(ackAuthText(plain)).toBe(
      `1|korvel|remote-control|sess-1|cmd_abcdefghijkl|play|executed|${NOW}|${NOW + 10}|phone-1|desk-1|`
    );
    expect('reason' in plain).toBe(false);
    const refused = ack({ status: 'ignored', reason: 'Command expired' });
    expect(ackAuthText(refused).endsWith('|Command expired')).toBe(true);
    expect(refused.auth).toBe(computeAuth(SECRET, ackAuthText(refused)));
  });

  test('an unsupported action is refused before any record is made', () => {
    expect(verdict(() => command({ action: 'stop' }))).toBe('Unsupported action: stop');
  });
});

describe('events', () => {
  test('commands and acks are signed events of kinds 20042 and 20043 with their tags', () => {
    const c = command();
    const commandEvent = buildCommandEvent(c, key);
    expect(verifyEvent(commandEvent)).toBe(true);
    expect(commandEvent).toMatchObject({
      kind: 20042,
      created_at: NOW,
      tags: [
        ['t', 'korvel'],
        ['d', 'sess-1'],
        ['expiration', String(NOW + 10)]
      ],
      content: JSON.stringify(c)
    });
    const a = ack();
    const ackEvent = buildAckEvent(a, key);
    expect(verifyEvent(ackEvent)).toBe(true);
    expect(ackEvent.kind).toBe(20043);
    expect(ackEvent.tags).toEqual([
      ['t', 'korvel'],
      ['d', 'sess-1'],
      ['e', 'cmd_abcdefghijkl'],
      ['expiration', String(NOW + 10)]
    ]);
    expect(parseAckEvent(ackEvent)).toEqual(a);
  });

  test.each(['not json', '[1]', 'null', '"text"'])('content %s is not a record', (content) => {
    expect(() => parseAckEvent({ content })).toThrow();
    try {
      parseAckEvent({ content });
    } catch (error) {
      expect((error as { code?: string }).code).toBeUndefined();
    }
  });
});

describe('command acceptance', () => {
  const event = (c: RemoteCommand, change: (e: ReturnType<typeof buildCommandEvent>) => void = () => {}) => {
    const e = buildCommandEvent(c, key);
    change(e);
    return e;
  };
  const check = (c: RemoteCommand, e = event(c), cache = createReplayCache()) =>
    verdict(() =>
      validateCommand(c, e, {
        sessionId: 'sess-1',
        targetDeviceId: 'phone-1',
        sessionSecret: SECRET,
        now: NOW,
        cache
      })
    );
  const withAuth = (c: Omit<RemoteCommand, 'auth'>): RemoteCommand => ({
    ...c,
    auth: computeAuth(SECRET, commandAuthText(c))
  });

  const cases: [string, () => string, string][] = [
    ['a valid command', () => check(command()), 'accepted'],
    ['another kind', () => check(command(), { ...event(command()), kind: 1 }), 'Unexpected command kind'],
    [
      'no d tag',
      () =>
        check(
          command(),
          event(command(), (e) => (e.tags = [['t', 'korvel']]))
        ),
      'Missing d tag'
    ],
    [
      'the first d tag of another session',
      () =>
        check(
          command(),
          event(command(), (e) => e.tags.unshift(['d', 'other']))
        ),
      'Session mismatch'
    ],
    ['v as the text "1"', () => check({ ...command(), v: '1' as unknown as number }), 'Unsupported command version'],
    ['another app', () => check({ ...command(), app: 'other' }), 'Unexpected app'],
    ['another feature', () => check({ ...command(), feature: 'x' }), 'Unexpected feature'],
    ['a record of another session', () => check({ ...command(), sessionId: 'other' }), 'Session mismatch'],
    ['another target', () => check(command({ targetDeviceId: 'phone-2' })), 'Target mismatch'],
    ['made 5 s ahead', () => check(command({ createdAt: NOW + 5, expiresAt: NOW + 15 })), 'accepted'],
    ['made 6 s ahead', () => check(command({ createdAt: NOW + 6, expiresAt: NOW + 16 })), 'Command from future'],
    ['expiresAt equal to now', () => check(command({ createdAt: NOW - 10, expiresAt: NOW })), 'Command expired'],
    ['a wrong signature (other secret)', () => check(command({ sessionSecret: 'wrong' })), 'Invalid auth'],
    ['auth in upper-case hex', () => check({ ...command(), auth: command().auth.toUpperCase() }), 'Invalid auth'],
    ['"stop" with a correct auth', () => check(withAuth({ ...command(), action: 'stop' })), 'Unsupported action: stop'],
    [
      'several faults: the first in table order',
      () => check({ ...command({ createdAt: NOW - 20, expiresAt: NOW - 10 }), app: 'x', v: 2 }),
      'Unsupported command version'
    ],
    [
      'a wrong session and an expired command',
      () => check({ ...command({ createdAt: NOW - 20, expiresAt: NOW - 10 }), sessionId: 'other' }),
      'Session mismatch'
    ]
  ];
  test.each(cases)('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  test('replays: a known id, a seq not above the last, and ids forgotten after 300,000 ms', () => {
    let clock = 1_000_000;
    const cache = createReplayCache(() => clock);
    const first = command({ commandId: 'cmd_first', seq: 3 });
    expect(check(first, event(first), cache)).toBe('accepted');
    markCommandProcessed(cache, first);
    expect(check(first, event(first), cache)).toBe('Command already processed');
    const sameSeq = command({ commandId: 'cmd_other', seq: 3 });
    expect(check(sameSeq, event(sameSeq), cache)).toBe('Command already processed');
    const lowerSeq = command({ commandId: 'cmd_lower', seq: 2 });
    expect(check(lowerSeq, event(lowerSeq), cache)).toBe('Command already processed');
    expect(check(command({ commandId: 'cmd_next', seq: 4 }), undefined, cache)).toBe('accepted');
    // a sender never seen passes with any number
    expect(check(command({ commandId: 'cmd_new', seq: 1, senderDeviceId: 'desk-2' }), undefined, cache)).toBe(
      'accepted'
    );
    clock += 300_001;
    expect(check(command({ commandId: 'cmd_first', seq: 9 }), undefined, cache)).toBe('accepted');
    expect(cache.processedCommandIds.has('cmd_first')).toBe(false);
    expect(check(command({ commandId: 'cmd_first', seq: 3 }), undefined, cache)).toBe('Command already processed');
  });
});

describe('acknowledgement acceptance', () => {
  const check = (a: RemoteAck, change: (e: ReturnType<typeof buildAckEvent>) => void = () => {}) => {
    const e = buildAckEvent(a, key);
    change(e);
    return verdict(() =>
      validateAck(a, e, {
        sessionId: 'sess-1',
        targetDeviceId: 'desk-1',
        sessionSecret: SECRET,
        now: NOW,
        commandId: 'cmd_abcdefghijkl'
      })
    );
  };
  const cases: [string, RemoteAck, string, ((e: ReturnType<typeof buildAckEvent>) => void)?][] = [
    ['executed', ack(), 'accepted'],
    ['received, without a reason', ack({ status: 'received' }), 'accepted'],
    ['ignored with a reason', ack({ status: 'ignored', reason: 'Command already in flight' }), 'accepted'],
    ['another kind', ack(), 'Unexpected ack kind', (e) => (e.kind = 20042)],
    ['no d tag', ack(), 'Missing d tag', (e) => (e.tags = [])],
    ['the d tag of another session', ack(), 'Session mismatch', (e) => (e.tags[1] = ['d', 'x'])],
    ['v as the text "1"', { ...ack(), v: '1' as unknown as number }, 'Unsupported command version'],
    ['another app', { ...ack(), app: 'x' }, 'Unexpected app'],
    ['another feature', { ...ack(), feature: 'x' }, 'Unexpected feature'],
    ['a record of another session', ack({ sessionId: 'x' }), 'Session mismatch'],
    ['for another device', ack({ targetDeviceId: 'desk-2' }), 'Target mismatch'],
    ['for another command, all else right', ack({ commandId: 'cmd_other' }), 'Ack command mismatch'],
    ['made 6 s ahead', ack({ createdAt: NOW + 6, expiresAt: NOW + 16 }), 'Ack from future'],
    ['expiresAt equal to now', ack({ createdAt: NOW - 10, expiresAt: NOW }), 'Ack expired'],
    ['an unsupported status', ack({ status: 'done' }), 'Unsupported ack status'],
    ['a wrong signature (other secret)', ack({ sessionSecret: 'wrong' }), 'Invalid auth'],
    ['a reason added after signing', { ...ack(), reason: 'forged' }, 'Invalid auth']
  ];
  test.each(cases)('%s', (_name, a, expected, change) => {
    expect(check(a, change)).toBe(expected);
  });
});

describe('identity', () => {
  function store(initial: Record<string, string> = {}): SecretStore & { values: Map<string, string> } {
    const values = new Map(Object.entries(initial));
    return { values, load: async (k) => values.get(k) ?? null, store: async (k, v) => void values.set(k, v) };
  }
  const storageKey = remoteIdentityStorageKey('desk-1');

  test('made once, stored as hex under the device key, and read back the same', async () => {
    expect(storageKey).toBe('korvel-remote-control-identity:desk-1');
    for (const secrets of [store(), store({ [storageKey]: '' })]) {
      const made = await createRemoteIdentity(storageKey, secrets);
      expect(secrets.values.get(storageKey)).toMatch(/^[0-9a-f]{64}$/);
      const again = await createRemoteIdentity(storageKey, secrets);
      expect(again.publicKey).toBe(made.publicKey);
      expect(made.publicKey).toMatch(/^[0-9a-f]{64}$/);
      expect(nip19.decode(made.npub)).toEqual({ type: 'npub', data: made.publicKey });
      expect(nip19.decode(made.nsec)).toEqual({ type: 'nsec', data: made.secretKey });
    }
  });

  test.each(['xyz', 'ab'.repeat(31), '0'.repeat(64), 'f'.repeat(64)])('a stored %s fails and stays', async (bad) => {
    const secrets = store({ [storageKey]: bad });
    await expect(createRemoteIdentity(storageKey, secrets)).rejects.toThrow();
    expect(secrets.values.get(storageKey)).toBe(bad);
  });
});
