// The command and acknowledgement records of remote control, their authentication texts and
// their HMAC-SHA256 under the session secret. Records read from an event are checked by the
// validators before anything trusts a field, so their fields are typed as they may arrive.
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';

export const REMOTE_ACTIONS = ['play', 'pause', 'next'] as const;
export type RemoteAction = (typeof REMOTE_ACTIONS)[number];
export const ACK_STATUSES = ['received', 'executed', 'ignored', 'error'] as const;

/** "ignored": a rule refused a record; "error": the sender could not publish. */
export type RemoteErrorCode = 'ignored' | 'error';

export class RemoteError extends Error {
  constructor(
    readonly code: RemoteErrorCode,
    message: string
  ) {
    super(message);
    this.name = 'RemoteError';
  }
}

export function remoteError(code: RemoteErrorCode, message: string): RemoteError {
  return new RemoteError(code, message);
}

export interface RemoteCommand {
  v: number;
  app: string;
  feature: string;
  sessionId: string;
  commandId: string;
  seq: number;
  action: string;
  createdAt: number;
  expiresAt: number;
  senderDeviceId: string;
  targetDeviceId: string;
  auth: string;
}

export interface RemoteAck {
  v: number;
  app: string;
  feature: string;
  sessionId: string;
  commandId: string;
  commandAction: string;
  status: string;
  createdAt: number;
  expiresAt: number;
  senderDeviceId: string;
  targetDeviceId: string;
  auth: string;
  reason?: string;
}

const HEADER = { v: 1, app: 'korvel', feature: 'remote-control' } as const;

const COMMAND_AUTH_FIELDS = [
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
  'targetDeviceId'
] as const;
const ACK_AUTH_FIELDS = [
  'v',
  'app',
  'feature',
  'sessionId',
  'commandId',
  'commandAction',
  'status',
  'createdAt',
  'expiresAt',
  'senderDeviceId',
  'targetDeviceId',
  'reason'
] as const;

function authText(record: object, fields: readonly string[]): string {
  const values = record as Record<string, unknown>;
  return fields
    .map((field) => (values[field] === undefined || values[field] === null ? '' : String(values[field])))
    .join('|');
}

export function commandAuthText(command: Omit<RemoteCommand, 'auth'>): string {
  return authText(command, COMMAND_AUTH_FIELDS);
}

export function ackAuthText(ack: Omit<RemoteAck, 'auth'>): string {
  return authText(ack, ACK_AUTH_FIELDS);
}

/** Lower-case hex HMAC-SHA256 of the text's UTF-8 bytes, keyed by the secret's UTF-8 bytes. */
export function computeAuth(secret: string, text: string): string {
  return bytesToHex(hmac(sha256, utf8ToBytes(secret), utf8ToBytes(text)));
}

export function verifyAuth(secret: string, text: string, auth: unknown): boolean {
  return computeAuth(secret, text) === String(auth);
}

export function isRemoteAction(action: unknown): action is RemoteAction {
  return (REMOTE_ACTIONS as readonly unknown[]).includes(action);
}

export function unsupportedAction(action: unknown): RemoteError {
  return remoteError('ignored', `Unsupported action: ${String(action)}`);
}

/** A command's own fields, and the secret that signs them. */
export type CommandFields = Omit<RemoteCommand, 'v' | 'app' | 'feature' | 'auth'> & { sessionSecret: string };

/** A signed-off command record; an action other than play, pause and next is refused first. */
export function buildCommand(fields: CommandFields): RemoteCommand {
  if (!isRemoteAction(fields.action)) throw unsupportedAction(fields.action);
  const command = {
    ...HEADER,
    sessionId: fields.sessionId,
    commandId: fields.commandId,
    seq: fields.seq,
    action: fields.action,
    createdAt: fields.createdAt,
    expiresAt: fields.expiresAt,
    senderDeviceId: fields.senderDeviceId,
    targetDeviceId: fields.targetDeviceId
  };
  return { ...command, auth: computeAuth(fields.sessionSecret, commandAuthText(command)) };
}

/** An acknowledgement's own fields, and the secret that signs them. */
export type AckFields = Omit<RemoteAck, 'v' | 'app' | 'feature' | 'auth'> & { sessionSecret: string };

/** An acknowledgement record; `reason` is written only when one is given. */
export function buildAck(fields: AckFields): RemoteAck {
  const ack = {
    ...HEADER,
    sessionId: fields.sessionId,
    commandId: fields.commandId,
    commandAction: fields.commandAction,
    status: fields.status,
    createdAt: fields.createdAt,
    expiresAt: fields.expiresAt,
    senderDeviceId: fields.senderDeviceId,
    targetDeviceId: fields.targetDeviceId
  };
  const auth = computeAuth(fields.sessionSecret, ackAuthText({ ...ack, reason: fields.reason }));
  return fields.reason === undefined ? { ...ack, auth } : { ...ack, auth, reason: fields.reason };
}
