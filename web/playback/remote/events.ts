// Commands and acknowledgements as signed Nostr events: both kinds are ephemeral, so relays pass
// them to open subscriptions without storing them. The `e` tag of an acknowledgement holds the
// command's own identifier, not a Nostr event id.
import { finalizeEvent, type Event, type VerifiedEvent } from 'nostr-tools/pure';
import type { RemoteAck, RemoteCommand } from './records';

export const COMMAND_KIND = 20042;
export const ACK_KIND = 20043;
export const APP_TAG = 'korvel';

export function buildCommandEvent(command: RemoteCommand, secretKey: Uint8Array): VerifiedEvent {
  return finalizeEvent(
    {
      kind: COMMAND_KIND,
      created_at: command.createdAt,
      tags: [
        ['t', APP_TAG],
        ['d', command.sessionId],
        ['expiration', String(command.expiresAt)]
      ],
      content: JSON.stringify(command)
    },
    secretKey
  );
}

export function buildAckEvent(ack: RemoteAck, secretKey: Uint8Array): VerifiedEvent {
  return finalizeEvent(
    {
      kind: ACK_KIND,
      created_at: ack.createdAt,
      tags: [
        ['t', APP_TAG],
        ['d', ack.sessionId],
        ['e', ack.commandId],
        ['expiration', String(ack.expiresAt)]
      ],
      content: JSON.stringify(ack)
    },
    secretKey
  );
}

/** The record in the event's content; content that is not a JSON object fails (without a code). */
function parseRecord<T>(event: Pick<Event, 'content'>): T {
  const record: unknown = JSON.parse(event.content);
  if (record === null || typeof record !== 'object' || Array.isArray(record))
    throw new Error('Event content is not a JSON object');
  return record as T;
}

export const parseCommandEvent = (event: Pick<Event, 'content'>) => parseRecord<RemoteCommand>(event);
export const parseAckEvent = (event: Pick<Event, 'content'>) => parseRecord<RemoteAck>(event);
