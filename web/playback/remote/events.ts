// Commands and acknowledgements as signed Nostr events: both kinds are ephemeral, so relays pass
// them to open subscriptions without storing them. The `e` tag of an acknowledgement holds the
// command's own identifier, not a Nostr event id.
import { finalizeEvent, type Event, type VerifiedEvent } from 'nostr-tools/pure';
import type { RemoteAck, RemoteCommand } from './records';

export const COMMAND_KIND = 20042;
export const ACK_KIND = 20043;
export const APP_TAG = 'korvel';

/** The record as the event's content, tagged `t`, `d`, any further tags, then `expiration`. */
function signRecord(
  kind: number,
  record: RemoteCommand | RemoteAck,
  furtherTags: string[][],
  secretKey: Uint8Array
): VerifiedEvent {
  const tags = [['t', APP_TAG], ['d', record.sessionId], ...furtherTags, ['expiration', String(record.expiresAt)]];
  return finalizeEvent({ kind, created_at: record.createdAt, tags, content: JSON.stringify(record) }, secretKey);
}

export const buildCommandEvent = (command: RemoteCommand, secretKey: Uint8Array) =>
  signRecord(COMMAND_KIND, command, [], secretKey);

export const buildAckEvent = (ack: RemoteAck, secretKey: Uint8Array) =>
  signRecord(ACK_KIND, ack, [['e', ack.commandId]], secretKey);

/** The record in the event's content; content that is not a JSON object fails (without a code). */
function parseRecord<T>(event: Pick<Event, 'content'>): T {
  const record: unknown = JSON.parse(event.content);
  if (record === null || typeof record !== 'object' || Array.isArray(record))
    throw new Error('Event content is not a JSON object');
  return record as T;
}

export const parseCommandEvent = (event: Pick<Event, 'content'>) => parseRecord<RemoteCommand>(event);
export const parseAckEvent = (event: Pick<Event, 'content'>) => parseRecord<RemoteAck>(event);
