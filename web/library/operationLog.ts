// The two writers of the `logs` table: untimed entries (per-record write failures of the album
// writer) and timed entries (search timings).

import Dexie from 'dexie';
import { db } from './database';

const SLOW_OPERATION_MS = 200;

type LogEntry = { operation: string; params: string; duration: number; slow?: boolean };

function addLog(record: LogEntry) {
  return db.logs.add({ timestamp: Date.now(), ...record });
}

/** Appends an untimed entry; an empty parameter list writes nothing. Never fails. */
export async function logOperation(operation: string, params?: unknown[]): Promise<void> {
  if (!params || params.length === 0) return;
  const entry = { operation, params: JSON.stringify(params), duration: 0 };
  const failed = (error: unknown) => console.error('Failed to write logs to DB', error);
  const tx = Dexie.currentTransaction;
  if (tx && !tx.storeNames.includes('logs')) {
    // A transaction without `logs` would refuse the table, and awaiting other work inside it would
    // end it early: the entry is written on its own, after it.
    Dexie.ignoreTransaction(() => addLog(entry)).catch(failed);
    return;
  }
  try {
    await addLog(entry);
  } catch (error) {
    failed(error);
  }
}

/** Appends a timed entry and resolves to its key; a failed write is passed on. */
export async function logTimedOperation(entry: {
  operation: string;
  params: unknown;
  duration: number;
}): Promise<number> {
  return addLog({
    operation: entry.operation,
    params: JSON.stringify(entry.params),
    duration: Math.round(entry.duration * 100) / 100,
    slow: entry.duration > SLOW_OPERATION_MS
  });
}

export { logOperation as writeLog, logTimedOperation as addLogRecord };
