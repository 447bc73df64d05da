import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// Each native build folder builds the interface into a folder of its own (KORVEL_WEB_OUT), so two
// builds of one checkout never write into each other's output.
// SvelteKit's working folder must stay inside web/ for its server chunks to find node_modules.
const out = process.env.KORVEL_WEB_OUT;
const pages = out ? `${out}/build` : 'build';
const workFolder = out ? `.svelte-kit/builds/${out.replace(/[^A-Za-z0-9]+/g, '_')}` : undefined;

/** The interface is one single-page build served from the table embedded in the executable. */
export default {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages, assets: pages, fallback: 'index.html', strict: false }),
    files: {
      routes: 'routes',
      appTemplate: 'app.html',
      lib: '.',
      assets: '../assets/static',
      hooks: { client: 'hooks.client', server: 'hooks.server', universal: 'hooks' }
    },
    alias: {
      $shell: 'shell',
      $library: 'library',
      $playback: 'playback',
      $services: 'services',
      $pages: 'pages',
      $frame: 'frame',
      $testing: 'testing'
    },
    ...(workFolder ? { outDir: workFolder } : {}),
    version: { pollInterval: 0 }
  }
};
