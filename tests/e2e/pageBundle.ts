// Builds a page entry of a test into one script (Svelte's compiler handles the rune modules)
// that the test evaluates in the real window, so it can drive interface modules no route mounts.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../web');

export interface PageBundleOptions {
  /** The entry's source text, for an entry that exists only in this build (named as if in web/). */
  source?: string;
  /** Aliases tried before the interface's own ones, e.g. to stand in for a module. */
  aliases?: { find: string | RegExp; replacement: string }[];
}

/** `entry`: the entry file; `name`: the global the IIFE assigns. */
export async function buildPageBundle(entry: string, name: string, options: PageBundleOptions = {}): Promise<string> {
  const { build } = await import(resolve(web, 'node_modules/vite/dist/node/index.js'));
  const { svelte } = await import(resolve(web, 'node_modules/@sveltejs/vite-plugin-svelte/src/index.js'));
  const virtualEntry =
    options.source === undefined
      ? []
      : [
          {
            name: 'virtual-entry',
            enforce: 'pre',
            resolveId: (id: string) => (id === entry ? id : undefined),
            load: (id: string) => (id === entry ? options.source : undefined)
          }
        ];
  const own = ['shell', 'library', 'playback', 'services', 'pages', 'frame', 'testing'].map((area) => ({
    find: `$${area}`,
    replacement: resolve(web, area)
  }));
  const out = await build({
    configFile: false,
    root: web,
    logLevel: 'error',
    plugins: [...virtualEntry, svelte({ configFile: false })],
    define: { __KORVEL_PLATFORM_VERSION__: JSON.stringify('e2e') },
    resolve: { alias: [...(options.aliases ?? []), ...own], conditions: ['browser'] },
    // workers (the tag reading's) in one script each, as the interface's own build makes them
    worker: { format: 'iife', rollupOptions: { output: { inlineDynamicImports: true } } },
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
