// The pairing both devices hold. Its plain fields live in the web storage record
// `remote-control-session`; the shared secret lives in protected storage only.
import { readLocalJson } from '$shell/storage';
import { protectedStorage, type SecretStore } from './protectedStorage';

export interface RemoteControlSession {
  sessionId: string;
  /** The HMAC key; never sent and never shown. */
  sessionSecret: string;
  /** Relay addresses, in order. */
  relays: string[];
  /** The sending device (this computer). */
  browserDeviceId: string;
  /** The receiving device. */
  mobileDeviceId: string;
}

export const REMOTE_SESSION_KEY = 'remote-control-session';
export const SESSION_SECRET_KEY = 'remote-control-session-secret';
export const SESSION_MISSING = 'Remote-control session not configured.';

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The configured session; fails with `SESSION_MISSING` when a field or the secret is absent. */
export async function loadRemoteControlSession(store: SecretStore = protectedStorage): Promise<RemoteControlSession> {
  const record = readLocalJson<Record<string, unknown>>(REMOTE_SESSION_KEY) ?? {};
  const { sessionId, relays, browserDeviceId, mobileDeviceId } = record;
  if (!isText(sessionId) || !isText(browserDeviceId) || !isText(mobileDeviceId)) throw new Error(SESSION_MISSING);
  if (!Array.isArray(relays) || !relays.every(isText)) throw new Error(SESSION_MISSING);
  const sessionSecret = await store.load(SESSION_SECRET_KEY);
  if (!isText(sessionSecret)) throw new Error(SESSION_MISSING);
  return { sessionId, sessionSecret, relays: [...relays], browserDeviceId, mobileDeviceId };
}
