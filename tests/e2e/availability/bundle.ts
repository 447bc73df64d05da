// The availability and address page entry as one script for the real window. Built like the
// other page bundles, with the renderer selection fixed to the computer's own player.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = resolve(here, '../../../web');

export async function buildAvailabilityBundle(): Promise<string> {
  const { build } = await import(resolve(web, 'node_modules/vite/dist/node/index.js'));
  const { svelte } = await import(resolve(web, 'node_modules/@sveltejs/vite-plugin-svelte/src/index.js'));
  const out = await build({
    configFile: false,
    root: web,
    logLevel: 'error',
    plugins: [svelte({ configFile: false })],
    resolve: {
      alias: [
        { find: '$shell', replacement: resolve(web, 'shell') },
        { find: '$library', replacement: resolve(web, 'library') },
        // every playback module the library reaches answers the selection of the local player
        { find: /^\$playback(\/.*)?$/, replacement: resolve(here, 'localRenderer.ts') }
      ],
      conditions: ['browser']
    },
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: { entry: resolve(here, 'pageEntry.ts'), formats: ['iife'], name: 'KorvelAvailabilityBundle', fileName: 'availability' }
    }
  });
  const output = (Array.isArray(out) ? out[0] : out).output;
  return output.find((chunk: { type: string }) => chunk.type === 'chunk').code as string;
}
