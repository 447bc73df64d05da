// The receiver's memory of the commands it has run: identifiers for five minutes, and the last
// sequence number of each sender for as long as it runs.
import { filterSeriesSync, mapSeriesSync } from '$shell/series';

export interface ReplayCache {
  now: () => number;
  ttlMs: number;
  processedCommandIds: Set<string>;
  processedCommandAt: Map<string, number>;
  lastSeqBySenderDeviceId: Map<string, number>;
}

export interface ReplayKey {
  commandId: string;
  senderDeviceId: string;
  seq: number;
}

const REPLAY_TTL_MS = 300_000;

export function createReplayCache(now: () => number = Date.now): ReplayCache {
  return {
    now,
    ttlMs: REPLAY_TTL_MS,
    processedCommandIds: new Set(),
    processedCommandAt: new Map(),
    lastSeqBySenderDeviceId: new Map()
  };
}

/** Forgets the identifiers recorded more than `ttlMs` ago; sequence numbers stay. */
export function pruneReplayCache(cache: ReplayCache): void {
  const oldest = cache.now() - cache.ttlMs;
  const { results: expired } = filterSeriesSync([...cache.processedCommandAt], ([, at]) => at < oldest);
  mapSeriesSync(expired, ([commandId]) => {
    cache.processedCommandAt.delete(commandId);
    cache.processedCommandIds.delete(commandId);
  });
}

export function canProcessCommand(cache: ReplayCache, { commandId, senderDeviceId, seq }: ReplayKey): boolean {
  pruneReplayCache(cache);
  if (cache.processedCommandIds.has(commandId)) return false;
  const lastSeq = cache.lastSeqBySenderDeviceId.get(senderDeviceId);
  return lastSeq === undefined || seq > lastSeq;
}

export function markCommandProcessed(cache: ReplayCache, { commandId, senderDeviceId, seq }: ReplayKey): void {
  pruneReplayCache(cache);
  cache.processedCommandIds.add(commandId);
  cache.processedCommandAt.set(commandId, cache.now());
  cache.lastSeqBySenderDeviceId.set(senderDeviceId, seq);
}
