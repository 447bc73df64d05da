import { defineConfig } from 'vitest/config';

// The real window under Xvfb, one Korvel process at a time.
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    fileParallelism: false,
    // A worker thread answers the runner within one process; a forked worker's updates miss the
    // runner's fixed 60 s reply time-out while a long window test runs on a loaded machine.
    pool: 'threads',
    testTimeout: 60_000,
    hookTimeout: 60_000
  }
});
