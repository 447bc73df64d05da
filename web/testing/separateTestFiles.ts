// Test files run on worker threads of one process, where a BroadcastChannel reaches every other
// file: the database library would hand each file the writes of the others (same database name,
// separate in-memory databases), and kept reads would be dropped at random. Each file keeps to
// its own writes.
delete (globalThis as { BroadcastChannel?: unknown }).BroadcastChannel;
