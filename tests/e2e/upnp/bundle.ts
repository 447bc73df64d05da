// Builds the media-server page entry into one script that a test evaluates in the real window.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = resolve(here, '../../../web');

export async function buildUpnpBundle(): Promise<string> {
  const { build } = await import(resolve(web, 'node_modules/vite/dist/node/index.js'));
  const { svelte } = await import(resolve(web, 'node_modules/@sveltejs/vite-plugin-svelte/src/index.js'));
  const out = await build({
    configFile: false,
    root: web,
    logLevel: 'error',
    plugins: [svelte({ configFile: false })],
    resolve: { alias: { $shell: resolve(web, 'shell'), $library: resolve(web, 'library') }, conditions: ['browser'] },
    build: {
      write: false,
      minify: false,
      target: 'es2022',
      lib: { entry: resolve(here, 'pageEntry.ts'), formats: ['iife'], name: 'KorvelUpnpBundle', fileName: 'upnp' }
    }
  });
  const output = (Array.isArray(out) ? out[0] : out).output;
  return output.find((chunk: { type: string }) => chunk.type === 'chunk').code as string;
}
