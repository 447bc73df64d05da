// Commands and acknowledgements over the session's relays: one connection per relay, opened
// together, no keep-alive ping and no reconnection. A relay that drops later stays listed; what
// is published to it is lost, as the protocol expects of relays. Single connections with their
// hooks (notices, NIP-42 authentication, closing) serve the relay diagnostics.
import type { Event, EventTemplate, VerifiedEvent } from 'nostr-tools/pure';
import { Relay } from 'nostr-tools/relay';
import { mapSeriesSync } from '$shell/series';
import { ACK_KIND, APP_TAG, COMMAND_KIND } from './events';

const NO_RELAYS = 'No Nostr relays connected.';
const NOT_CONNECTED = 'Nostr transport not connected.';
/** Subscriptions reach back this far, so a copy sent just before subscribing is not missed. */
const SINCE_SECONDS = 30;

export interface TransportOptions {
  relays: string[];
  sessionId: string;
  /** Unix time in whole seconds. */
  now?: () => number;
  onRelayStateChange?: (connected: string[]) => void;
}

export interface RemoteTransport {
  connect(): Promise<void>;
  close(): Promise<void>;
  publishCommand(event: Event): Promise<void>;
  publishAck(event: Event): Promise<void>;
  subscribeCommands(onEvent: (event: Event) => void): () => void;
  subscribeAcks(onEvent: (event: Event) => void): () => void;
  getConnectedRelays(): string[];
}

const systemSeconds = () => Math.floor(Date.now() / 1000);

/** Korvel keeps its own connections: the client's periodic pings and its reconnection are off. */
const RELAY_OPTIONS = { enablePing: false, enableReconnect: false } as const;

/** Signs a relay's NIP-42 authentication template (kind 22242, tags `relay` and `challenge`). */
export type AuthSigner = (template: EventTemplate) => Promise<VerifiedEvent>;

export interface RelayHooks {
  onNotice?: (text: string) => void;
  /** Answers an authentication request; without it the connection never authenticates. */
  onAuth?: AuthSigner;
  /** The connection closed, whoever closed it. */
  onClose?: () => void;
}

/**
 * One relay connection with its hooks in place before it opens, so a challenge or a notice sent
 * at once is not missed. The connection is handed over before it opens, so a caller that gives up
 * waiting can still close it.
 */
export function openRelay(url: string, hooks: RelayHooks = {}): { relay: Relay; opened: Promise<void> } {
  const relay = new Relay(url, RELAY_OPTIONS);
  relay.onnotice = hooks.onNotice ?? (() => {});
  relay.onauth = hooks.onAuth;
  relay.onclose = hooks.onClose ?? null;
  return { relay, opened: relay.connect() };
}

/** NIP-42: a relay refuses an event or a subscription until the client has authenticated. */
export const isAuthRequired = (reason: string) => reason.startsWith('auth-required:');

/**
 * Authenticates to a relay that sent a challenge (the attempt that the challenge started, or a
 * new one); answers false when there is no challenge or the relay refuses the answer.
 */
export async function authenticate(relay: Relay, sign: AuthSigner): Promise<boolean> {
  try {
    await relay.auth(sign);
    return true;
  } catch {
    return false;
  }
}

/**
 * Publishes an event and answers the relay's OK message; a refusal for want of authentication is
 * answered by authenticating once and publishing again.
 */
export async function publishWithAuth(relay: Relay, event: Event, sign: AuthSigner): Promise<string> {
  try {
    return await relay.publish(event);
  } catch (refusal) {
    if (!(refusal instanceof Error) || !isAuthRequired(refusal.message)) throw refusal;
    if (!(await authenticate(relay, sign))) throw refusal;
    return relay.publish(event);
  }
}

export function createTransport({
  relays,
  sessionId,
  now = systemSeconds,
  onRelayStateChange = () => {}
}: TransportOptions): RemoteTransport {
  let kept: { url: string; relay: Relay }[] = [];
  let connected = false;

  function requireConnection(): void {
    if (!connected) throw new Error(NOT_CONNECTED);
  }

  async function publish(event: Event): Promise<void> {
    requireConnection();
    // a refusal or a relay's silence is not the sender's failure
    await Promise.allSettled(kept.map(({ relay }) => relay.publish(event)));
  }

  function subscribe(kind: number, onEvent: (event: Event) => void): () => void {
    requireConnection();
    const filter = { kinds: [kind], '#t': [APP_TAG], '#d': [sessionId], since: now() - SINCE_SECONDS };
    const subscriptions = kept.map(({ relay }) => relay.subscribe([filter], { onevent: onEvent }));
    return () => {
      mapSeriesSync(subscriptions, (subscription) => subscription.close());
    };
  }

  return {
    async connect() {
      const attempts = await Promise.allSettled(relays.map((url) => Relay.connect(url, RELAY_OPTIONS)));
      kept = attempts.flatMap((attempt, index) =>
        attempt.status === 'fulfilled' ? [{ url: relays[index], relay: attempt.value }] : []
      );
      connected = kept.length > 0;
      onRelayStateChange(kept.map(({ url }) => url));
      if (!connected) throw new Error(NO_RELAYS);
    },
    async close() {
      const closing = kept;
      kept = [];
      connected = false;
      await Promise.allSettled(closing.map(async ({ relay }) => relay.close()));
      onRelayStateChange([]);
    },
    publishCommand: publish,
    publishAck: publish,
    subscribeCommands: (onEvent) => subscribe(COMMAND_KIND, onEvent),
    subscribeAcks: (onEvent) => subscribe(ACK_KIND, onEvent),
    getConnectedRelays: () => kept.map(({ url }) => url)
  };
}
