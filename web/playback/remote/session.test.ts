// @vitest-environment happy-dom
// The pairing is read from web storage and protected storage together; any part missing is one
// clear error, and the secret is never read from web storage.
import { beforeEach, expect, test } from 'vitest';
import { loadRemoteControlSession, REMOTE_SESSION_KEY, SESSION_MISSING, SESSION_SECRET_KEY, type SecretStore } from '.';

const pairing = { sessionId: 's1', relays: ['wss://relay.test'], browserDeviceId: 'desk', mobileDeviceId: 'phone' };
const secrets = (value: string | null): SecretStore => ({
  load: async (key) => (key === SESSION_SECRET_KEY ? value : null),
  store: async () => {}
});

beforeEach(() => localStorage.clear());

test('a complete pairing gives the session with its secret from protected storage', async () => {
  localStorage.setItem(REMOTE_SESSION_KEY, JSON.stringify(pairing));
  expect(await loadRemoteControlSession(secrets('k'))).toEqual({ ...pairing, sessionSecret: 'k' });
});

test.each([
  ['no record', undefined, 'k'],
  ['no secret', pairing, null],
  ['a secret in web storage only', { ...pairing, sessionSecret: 'k' }, null],
  ['no session id', { ...pairing, sessionId: '' }, 'k'],
  ['no receiving device', { ...pairing, mobileDeviceId: undefined }, 'k'],
  ['relays that are not texts', { ...pairing, relays: [1] }, 'k'],
  ['relays that are not a list', { ...pairing, relays: 'wss://relay.test' }, 'k']
])('%s', async (_name, record, secret) => {
  if (record) localStorage.setItem(REMOTE_SESSION_KEY, JSON.stringify(record));
  await expect(loadRemoteControlSession(secrets(secret))).rejects.toThrow(SESSION_MISSING);
});
