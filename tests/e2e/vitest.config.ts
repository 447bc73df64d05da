import { defineConfig } from 'vitest/config';

// The real window under Xvfb, one Korvel process at a time.
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000
  }
});
