// The sending side of remote control: builds each command, publishes it through the transport
// and waits for one acknowledgement of the last command sent, at most `ackTimeoutMs`.
import {
  buildCommand,
  buildCommandEvent,
  parseAckEvent,
  RemoteError,
  remoteError,
  validateAck,
  type RemoteAck,
  type RemoteCommand,
  type RemoteControlSession,
  type RemoteTransport
} from '$playback/remote';
import { randomId } from '$shell/ids';
import type { Event } from 'nostr-tools/pure';
import { storedSequence, type SequenceStore } from './sequence';

export type SenderStatus = 'idle' | 'connecting' | 'connected' | 'sent' | 'acked' | 'timeout' | 'error';

export interface SenderState {
  sessionId: string;
  connectedRelays: string[];
  status: SenderStatus;
  lastSentCommand: RemoteCommand | null;
  lastAck: RemoteAck | null;
  lastError: string;
  pendingCommandId: string;
}

export interface BrowserSessionOptions {
  config: RemoteControlSession;
  transport: RemoteTransport;
  secretKey: Uint8Array;
  /** Unix time in whole seconds. */
  now?: () => number;
  onStateChange?: (state: SenderState) => void;
  ackTimeoutMs?: number;
  createCommandId?: () => string;
  /** Where the last sequence number sent is kept; by default in web storage, per sender device. */
  sequence?: SequenceStore;
}

export interface BrowserSession {
  connect(): Promise<void>;
  disconnect(): Promise<void>;
  sendAction(action: string): Promise<RemoteCommand>;
  snapshot(): SenderState;
}

const ACK_TIMEOUT_MS = 5_000;

export function initialSenderState(sessionId: string): SenderState {
  return {
    sessionId,
    connectedRelays: [],
    status: 'idle',
    lastSentCommand: null,
    lastAck: null,
    lastError: '',
    pendingCommandId: ''
  };
}

const newCommandId = () => `cmd_${randomId(12)}`;

const systemSeconds = () => Math.floor(Date.now() / 1000);

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createBrowserSession({
  config,
  transport,
  secretKey,
  now = systemSeconds,
  onStateChange = () => {},
  ackTimeoutMs = ACK_TIMEOUT_MS,
  createCommandId = newCommandId,
  sequence = storedSequence(config.browserDeviceId)
}: BrowserSessionOptions): BrowserSession {
  let state = initialSenderState(config.sessionId);
  let endSubscription: () => void = () => {};
  let ackTimer: ReturnType<typeof setTimeout> | undefined;

  const snapshot = (): SenderState => ({
    ...state,
    connectedRelays: [...state.connectedRelays],
    lastSentCommand: state.lastSentCommand && { ...state.lastSentCommand },
    lastAck: state.lastAck && { ...state.lastAck }
  });

  function update(change: Partial<SenderState>): void {
    state = { ...state, ...change };
    onStateChange(snapshot());
  }

  function stopTimer(): void {
    clearTimeout(ackTimer);
    ackTimer = undefined;
  }

  function onAckEvent(event: Event): void {
    const commandId = state.pendingCommandId;
    if (!commandId) return;
    try {
      const ack = validateAck(parseAckEvent(event), event, {
        sessionId: config.sessionId,
        targetDeviceId: config.browserDeviceId,
        sessionSecret: config.sessionSecret,
        now: now(),
        commandId
      });
      stopTimer();
      update({ lastAck: { ...ack }, lastError: '', status: 'acked', pendingCommandId: '' });
    } catch (error) {
      // a record a rule refuses is not for this command; the wait goes on
      if (error instanceof RemoteError && error.code === 'ignored') return;
      update({ lastError: messageOf(error), status: 'error' });
    }
  }

  return {
    snapshot,

    async connect() {
      update({ status: 'connecting' });
      await transport.connect();
      endSubscription = transport.subscribeAcks(onAckEvent);
      update({ connectedRelays: transport.getConnectedRelays(), status: 'connected' });
    },

    async disconnect() {
      stopTimer();
      endSubscription();
      endSubscription = () => {};
      await transport.close();
      state = initialSenderState(config.sessionId);
      onStateChange(snapshot());
    },

    async sendAction(action) {
      stopTimer();
      const createdAt = now();
      const seq = sequence.last() + 1;
      const command = buildCommand({
        sessionId: config.sessionId,
        commandId: createCommandId(),
        seq,
        action,
        createdAt,
        expiresAt: createdAt + 10,
        senderDeviceId: config.browserDeviceId,
        targetDeviceId: config.mobileDeviceId,
        sessionSecret: config.sessionSecret
      });
      sequence.record(seq);
      const event = buildCommandEvent(command, secretKey);
      update({
        lastSentCommand: { ...command },
        lastAck: null,
        lastError: '',
        pendingCommandId: command.commandId,
        status: 'sent'
      });
      ackTimer = setTimeout(() => {
        ackTimer = undefined;
        if (state.pendingCommandId !== command.commandId) return;
        update({ status: 'timeout', lastError: `Ack timeout after ${ackTimeoutMs}ms`, pendingCommandId: '' });
      }, ackTimeoutMs);
      try {
        await transport.publishCommand(event);
      } catch (error) {
        const message = messageOf(error);
        if (state.pendingCommandId === command.commandId) {
          stopTimer();
          update({ lastError: message, status: 'error', pendingCommandId: '' });
        }
        throw remoteError('error', message);
      }
      return command;
    }
  };
}
