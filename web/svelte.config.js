import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** The interface is one single-page build served from the table embedded in the executable. */
export default {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: false }),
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
      $services: 'services'
    },
    version: { pollInterval: 0 }
  }
};
