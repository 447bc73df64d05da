// Commands and acknowledgements over the session's relays: one connection per relay, opened
// together, no keep-alive ping and no reconnection. A relay that drops later stays listed; what
// is published to it is lost, as the protocol expects of relays.
import type { Event } from 'nostr-tools/pure';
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
      const attempts = await Promise.allSettled(
        relays.map((url) => Relay.connect(url, { enablePing: false, enableReconnect: false }))
      );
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
