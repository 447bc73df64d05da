import { defineConfig } from 'vitest/config';

// The benchmark runs under Vitest, as the window harness it shares with the end-to-end tests expects.
export default defineConfig({
  test: { include: ['offlineBench.ts'], pool: 'threads', testTimeout: 1_800_000, hookTimeout: 600_000 }
});
