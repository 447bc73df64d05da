import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { release } from 'node:os';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  server: { port: 2222, strictPort: true },
  // Build constants: the platform and the kernel release of the machine that builds.
  define: { __KORVEL_PLATFORM_VERSION__: JSON.stringify(release()) },
  build: { target: 'es2022', chunkSizeWarningLimit: 2048 },
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'build/**', '.svelte-kit/**'],
    environment: 'node'
  }
});
