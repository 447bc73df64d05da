// Counts kept while something follows them: read once in parts, then brought up to date by
// reading again only what each write touched (a burst of writes read once), one kept state for
// all who follow it, dropped when the last one stops.

import { afterNextPaint } from '$shell/frames';
import { db } from '../database';
import { followTallyWrites, hasChanges, mergeChanges, noChanges, type TallyChanges } from './tallyWrites';

/** The pause between two parts of a read, so the window draws in between. */
export const yieldToFrame = () => afterNextPaint(50);

/**
 * Reads the records of `ids` in parts of `perRead`, the window drawing between parts, into `kept`
 * as `factsOf` makes them; a key whose record is gone leaves `kept`.
 */
export async function readAgainInParts<R, F>(
  table: { bulkGet(keys: string[]): Promise<(R | undefined)[]> },
  ids: readonly string[],
  perRead: number,
  kept: Map<string, F>,
  factsOf: (record: R) => F
): Promise<void> {
  for (let start = 0; start < ids.length; start += perRead) {
    if (start > 0) await yieldToFrame();
    const part = ids.slice(start, start + perRead);
    const read = await table.bulkGet(part);
    part.forEach((id, i) => {
      const record = read[i];
      if (record) kept.set(id, factsOf(record));
      else kept.delete(id);
    });
  }
}

/** Counts gathered after a write at most this often (ms). */
const GATHER_DELAY_MS = 100;

/** What a kept state does: read everything, or read again what the changes name. */
export interface KeptState {
  readAll(): Promise<void>;
  apply(changes: TallyChanges): Promise<void>;
}

class KeptCounts<S extends KeptState> {
  ready = false;
  #pending: TallyChanges = { ...noChanges(), everything: true };
  #running = false;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #stopped = false;
  #connection: unknown = undefined;

  constructor(
    readonly state: S,
    private readonly changed: () => void
  ) {}

  note(changes: TallyChanges): void {
    mergeChanges(this.#pending, changes);
    this.schedule();
  }

  schedule(delay = GATHER_DELAY_MS): void {
    if (this.#running || this.#timer !== undefined || this.#stopped) return;
    this.#timer = setTimeout(() => {
      this.#timer = undefined;
      void this.#gather();
    }, delay);
  }

  stop(): void {
    this.#stopped = true;
    clearTimeout(this.#timer);
  }

  /** Reads what the noted writes changed, tells the followers, and reads again later if more came meanwhile. */
  async #gather(): Promise<void> {
    if (this.#stopped || !hasChanges(this.#pending)) return;
    this.#running = true;
    const changes = this.#pending;
    this.#pending = noChanges();
    try {
      // a new connection (the database closed and opened again, or deleted) starts from nothing
      const connection = db.isOpen() ? db.backendDB() : null;
      if (connection !== this.#connection) {
        this.#connection = connection;
        changes.everything = true;
      }
      if (changes.everything) await this.state.readAll();
      else await this.state.apply(changes);
    } catch (error) {
      // read again on the next write: the followers keep their last counts meanwhile
      console.debug('Kept counts not read', error);
      this.#pending.everything = true;
      this.#running = false;
      return;
    }
    this.#running = false;
    if (this.#stopped) return;
    this.ready = true;
    this.changed();
    if (hasChanges(this.#pending)) this.schedule();
  }
}

/**
 * Kept counts of one kind, made from `tables`: `follow(listener)` calls `listener` with the state
 * once it is read and again after every change of those tables, and answers the stop.
 */
export function keptCounts<S extends KeptState>(
  tables: readonly string[],
  make: () => S
): (listener: (state: S) => void) => () => void {
  let kept: { counts: KeptCounts<S>; listeners: Set<(state: S) => void>; stop: () => void } | undefined;
  return (listener) => {
    if (!kept) {
      const listeners = new Set<(state: S) => void>();
      const counts: KeptCounts<S> = new KeptCounts(make(), () => {
        for (const follower of listeners) follower(counts.state);
      });
      const stopWrites = followTallyWrites(db.name, (changes) => {
        if (changes.everything || tables.some((table) => changes.tables.has(table))) counts.note(changes);
      });
      kept = {
        counts,
        listeners,
        stop: () => {
          stopWrites();
          counts.stop();
        }
      };
      counts.schedule(0);
    }
    const own = kept;
    own.listeners.add(listener);
    if (own.counts.ready) queueMicrotask(() => own.listeners.has(listener) && listener(own.counts.state));
    return () => {
      own.listeners.delete(listener);
      if (own.listeners.size === 0 && kept === own) {
        own.stop();
        kept = undefined;
      }
    };
  };
}
