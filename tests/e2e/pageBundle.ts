// Builds a page entry of a test into one script (Svelte's compiler handles the rune modules)
// that the test evaluates in the real window, so it can drive interface modules no route mounts.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../web');

/** `entry`: the entry file; `name`: the global the IIFE assigns. */
export async function buildPageBundle(entry: string, name: string): Promise<string> {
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
      lib: { entry, formats: ['iife'], name, fileName: name }
    }
  });
  const output = (Array.isArray(out) ? out[0] : out).output;
  return output.find((chunk: { type: string }) => chunk.type === 'chunk').code as string;
}
