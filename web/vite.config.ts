import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { release } from 'node:os';
import { defineConfig } from 'vitest/config';
import { firstPageChunks } from './frame/firstPageChunk';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit(), firstPageChunks()],
  server: { port: 2222, strictPort: true },
  // Build constants: the platform and the kernel release of the machine that builds.
  define: { __KORVEL_PLATFORM_VERSION__: JSON.stringify(release()) },
  // The engine asks for a preloaded module again when it is imported: no preload links for the
  // imports (nor in the page's head, web/hooks.server.ts), and the code run before the first
  // frame comes in two chunks instead (frame/firstPageChunk.ts).
  build: { target: 'es2022', chunkSizeWarningLimit: 2048, modulePreload: false },
  // A worker is one script (the tag reader's parsers are imported on demand, and inlined here).
  worker: { format: 'iife', rollupOptions: { output: { inlineDynamicImports: true } } },
  test: {
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'build/**', '.svelte-kit/**'],
    environment: 'node',
    // The time-outs only catch a test that hangs: on a loaded machine a module's first import
    // alone may take seconds, so no test may fail for being slow.
    testTimeout: 180_000,
    hookTimeout: 180_000,
    // Worker threads answer the runner inside one process: forked workers lose their updates to
    // the runner's fixed 60 s reply time-out when the machine is loaded.
    pool: 'threads',
    // date-fns comes pre-bundled into one module: loaded by Node from its package, each of the
    // hundreds of modules its index imports looks up the package's 200 KB manifest again, which
    // cost every test file importing it (through the library registry) seconds of start-up, and
    // tens of seconds on a loaded machine. Only date-fns: the other packages load fast as they are,
    // and Svelte must stay one instance with the tests' client entry.
    deps: {
      optimizer: {
        web: { enabled: true, include: ['date-fns'] },
        ssr: { enabled: true, include: ['date-fns'] }
      }
    },
    setupFiles: ['./testing/separateTestFiles.ts']
  }
});
