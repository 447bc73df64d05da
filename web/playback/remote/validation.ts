// The acceptance rules for commands (receiver) and acknowledgements (sender). The first rule a
// record breaks is the one reported, always with code "ignored".
import type { Event } from 'nostr-tools/pure';
import { mapSeriesSync, throw as throwStrategy } from '$shell/series';
import { ACK_KIND, COMMAND_KIND } from './events';
import {
  ACK_STATUSES,
  ackAuthText,
  commandAuthText,
  isRemoteAction,
  remoteError,
  unsupportedAction,
  verifyAuth,
  type RemoteAck,
  type RemoteCommand
} from './records';
import { canProcessCommand, type ReplayCache } from './replayCache';

type Rule = [holds: boolean, failure: string];

function check([holds, failure]: Rule): void {
  if (!holds) throw remoteError('ignored', failure);
}

/** The record's own fields, compared by strict equality, the first mismatch reported. */
function checkSeries(rules: Rule[]): void {
  mapSeriesSync(rules, check, { strategy: throwStrategy });
}

/** The kind and the session's `d` tag (the first `d` tag counts). */
function checkEnvelope(event: Pick<Event, 'kind' | 'tags'>, kind: number, kindFailure: string, sessionId: string) {
  check([event.kind === kind, kindFailure]);
  const dTag = event.tags?.find((tag) => tag[0] === 'd');
  check([dTag !== undefined, 'Missing d tag']);
  check([dTag![1] === sessionId, 'Session mismatch']);
}

function headerRules(record: RemoteCommand | RemoteAck, sessionId: string, targetDeviceId: string): Rule[] {
  return [
    [record.v === 1, 'Unsupported command version'],
    [record.app === 'korvel', 'Unexpected app'],
    [record.feature === 'remote-control', 'Unexpected feature'],
    [record.sessionId === sessionId, 'Session mismatch'],
    [record.targetDeviceId === targetDeviceId, 'Target mismatch']
  ];
}

export interface ValidationContext {
  sessionId: string;
  /** This device's own identifier. */
  targetDeviceId: string;
  sessionSecret: string;
  /** Unix time in seconds. */
  now: number;
}

export function validateCommand(
  command: RemoteCommand,
  event: Pick<Event, 'kind' | 'tags'>,
  { sessionId, targetDeviceId, sessionSecret, now, cache }: ValidationContext & { cache: ReplayCache }
): RemoteCommand {
  checkEnvelope(event, COMMAND_KIND, 'Unexpected command kind', sessionId);
  checkSeries(headerRules(command, sessionId, targetDeviceId));
  check([command.createdAt <= now + 5, 'Command from future']);
  check([command.expiresAt > now, 'Command expired']);
  check([canProcessCommand(cache, command), 'Command already processed']);
  check([verifyAuth(sessionSecret, commandAuthText(command), command.auth), 'Invalid auth']);
  if (!isRemoteAction(command.action)) throw unsupportedAction(command.action);
  return command;
}

export function validateAck(
  ack: RemoteAck,
  event: Pick<Event, 'kind' | 'tags'>,
  { sessionId, targetDeviceId, sessionSecret, now, commandId }: ValidationContext & { commandId: string }
): RemoteAck {
  checkEnvelope(event, ACK_KIND, 'Unexpected ack kind', sessionId);
  checkSeries([...headerRules(ack, sessionId, targetDeviceId), [ack.commandId === commandId, 'Ack command mismatch']]);
  check([ack.createdAt <= now + 5, 'Ack from future']);
  check([ack.expiresAt > now, 'Ack expired']);
  check([(ACK_STATUSES as readonly unknown[]).includes(ack.status), 'Unsupported ack status']);
  check([verifyAuth(sessionSecret, ackAuthText(ack), ack.auth), 'Invalid auth']);
  return ack;
}
