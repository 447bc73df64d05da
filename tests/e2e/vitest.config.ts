import { defineConfig } from 'vitest/config';

// The real window under Xvfb, one Korvel process at a time.
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    fileParallelism: false,
    // A worker thread answers the runner within one process; a forked worker's updates miss the
    // runner's fixed 60 s reply time-out while a long window test runs on a loaded machine.
    pool: 'threads',
    // Bounds only catch hangs: CI may run this on two busy cores, where a window session with its
    // ingestion takes minutes.
    testTimeout: 600_000,
    hookTimeout: 300_000
  }
});
