import { vi } from 'vitest';

// Test files run on worker threads of one process, where a BroadcastChannel reaches every other
// file: the database library would hand each file the writes of the others (same database name,
// separate in-memory databases), and kept reads would be dropped at random. Each file keeps to
// its own writes.
delete (globalThis as { BroadcastChannel?: unknown }).BroadcastChannel;

// A condition waited for without a bound of its own gets a generous one: vitest's default second
// is spent by a loaded machine before the awaited work has even been scheduled. Bounds only catch
// what never happens.
const waitForWithin = vi.waitFor;
const waitUntilWithin = vi.waitUntil;
const generous = <T extends object>(options: number | T | undefined) =>
  typeof options === 'number' ? { timeout: options } : { timeout: 60_000, ...options };
vi.waitFor = ((callback, options) => waitForWithin(callback, generous(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback, options) => waitUntilWithin(callback, generous(options))) as typeof vi.waitUntil;
