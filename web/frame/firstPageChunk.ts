// The build's chunking of the code the window runs before its first frame. The app scheme answers
// each module on its own, and the engine asks for a module's imports only once it has the module,
// so dozens of small chunks come level by level: here they come as two files.
import type { GetManualChunk, ManualChunkMeta } from 'rollup';
import type { Plugin } from 'vite';

/** The chunk of the boot: the router's runtime and the interface's hooks, with all they import. */
export const BOOT_CHUNK = 'boot';
/** The chunk of the first page: the route files, the main layout and the home page it opens on. */
export const FIRST_PAGE_CHUNK = 'first-page';

const BOOT_ROOTS = [/\/@sveltejs\/kit\/src\/runtime\/client\/entry\.js$/, /\/generated\/client(-optimized)?\/app\.js$/];
const PAGE_ROOTS = [
  /\/web\/routes\/\+(layout|page|error)\.(svelte|ts)$/,
  /\/web\/routes\/app\/\+(layout|page|error)\.(svelte|ts)$/,
  /\/web\/frame\/MainLayout\.svelte$/,
  /\/web\/pages\/home\/HomePage\.svelte$/
];
// The router's entries stay files of their own: the page asks for them by name.
const ENTRIES = [/\/@sveltejs\/kit\/src\/runtime\/client\/entry\.js$/, /\/generated\/client(-optimized)?\//];

/** Whether `id` reaches one of `roots` by static imports (a dynamic import starts new code). */
function reacherOf(roots: RegExp[]): (id: string, meta: ManualChunkMeta) => boolean {
  // known answers: a module found reached, and one whose own whole search found no root
  const known = new Map<string, boolean>();
  const search = (id: string, meta: ManualChunkMeta, seen: Set<string>): boolean => {
    if (known.get(id) === true || roots.some((root) => root.test(id))) return true;
    if (known.get(id) === false || seen.has(id)) return false;
    seen.add(id);
    const found = (meta.getModuleInfo(id)?.importers ?? []).some((importer) => search(importer, meta, seen));
    // a module not found here may still be reached through one this search had already passed
    // (an import cycle): only the search's own module is known unreached
    if (found) known.set(id, true);
    return found;
  };
  return (id, meta) => {
    const found = search(id, meta, new Set());
    known.set(id, found);
    return found;
  };
}

/**
 * Every module the boot reaches goes into the boot chunk; every other module the first page's
 * route files, main layout and home page reach, into the first page's chunk (the boot asks for
 * it while it waits on the native side, as it asked for the layout's code before). Everything
 * else (the other pages, the code loaded after the first frame) is chunked as the bundler chooses.
 */
export function firstPageChunker(): GetManualChunk {
  const boot = reacherOf(BOOT_ROOTS);
  const page = reacherOf(PAGE_ROOTS);
  return (id, meta) => {
    if (ENTRIES.some((entry) => entry.test(id))) return undefined;
    if (boot(id, meta)) return BOOT_CHUNK;
    return page(id, meta) ? FIRST_PAGE_CHUNK : undefined;
  };
}

/** The chunking above for the window's build; the page the build renders in Node is left alone. */
export function firstPageChunks(): Plugin {
  let ssr = false;
  return {
    name: 'korvel-first-page-chunks',
    apply: 'build',
    configResolved(config) {
      ssr = Boolean(config.build.ssr);
    },
    outputOptions(options) {
      return ssr ? null : { ...options, manualChunks: firstPageChunker() };
    }
  };
}
