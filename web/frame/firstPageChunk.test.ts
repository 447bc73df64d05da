import { describe, expect, test } from 'vitest';
import type { ManualChunkMeta, ModuleInfo } from 'rollup';
import { BOOT_CHUNK, FIRST_PAGE_CHUNK, firstPageChunker } from './firstPageChunk';

const KIT = '/x/node_modules/@sveltejs/kit/src/runtime/client/entry.js';
const APP = '/x/web/.svelte-kit/generated/client-optimized/app.js';
const NODE = '/x/web/.svelte-kit/generated/client-optimized/nodes/2.js';
const LAYOUT = '/x/web/routes/app/+layout.svelte';
const HOME = '/x/web/pages/home/HomePage.svelte';
const SEARCH_PAGE = '/x/web/routes/app/search/+page.svelte';

/** A module graph of static imports: each module with the modules that import it. */
function graph(importers: Record<string, string[]>): ManualChunkMeta {
  return {
    getModuleInfo: (id: string) => (id in importers ? ({ importers: importers[id] } as unknown as ModuleInfo) : null),
    getModuleIds: () => Object.keys(importers)[Symbol.iterator]()
  };
}

type Case = { what: string; importers: Record<string, string[]>; chunks: Record<string, string | undefined> };

describe('firstPageChunker', () => {
  test.each<Case>([
    {
      what: "the boot's imports go into the boot chunk, the entries stay their own",
      importers: {
        [KIT]: [],
        [APP]: [],
        '/x/web/frame/boot.ts': [APP],
        '/x/node_modules/dexie/dist/dexie.mjs': ['/x/web/frame/boot.ts']
      },
      chunks: {
        [KIT]: undefined,
        [APP]: undefined,
        '/x/web/frame/boot.ts': BOOT_CHUNK,
        '/x/node_modules/dexie/dist/dexie.mjs': BOOT_CHUNK
      }
    },
    {
      what: "the first page's own code goes into its chunk, what the boot shares with it into the boot's",
      importers: {
        [APP]: [],
        [NODE]: [],
        [LAYOUT]: [NODE],
        '/x/web/frame/TopBar.svelte': [LAYOUT],
        '/x/web/shell/native.ts': ['/x/web/frame/TopBar.svelte', '/x/web/frame/boot.ts'],
        '/x/web/frame/boot.ts': [APP]
      },
      chunks: {
        [NODE]: undefined,
        [LAYOUT]: FIRST_PAGE_CHUNK,
        '/x/web/frame/TopBar.svelte': FIRST_PAGE_CHUNK,
        '/x/web/shell/native.ts': BOOT_CHUNK
      }
    },
    {
      what: 'code reached only by another page or a dynamic import is left to the bundler',
      importers: {
        [HOME]: [],
        [SEARCH_PAGE]: [],
        '/x/web/pages/search/SearchPage.svelte': [SEARCH_PAGE],
        // imported dynamically by the home page: no static importer
        '/x/web/library/jobs/pipeline.ts': []
      },
      chunks: { '/x/web/pages/search/SearchPage.svelte': undefined, '/x/web/library/jobs/pipeline.ts': undefined }
    },
    {
      what: 'an import cycle is reached through whichever of its modules a root imports, asked in any order',
      importers: {
        [HOME]: [],
        '/x/a.ts': ['/x/b.ts'],
        '/x/b.ts': ['/x/a.ts', '/x/c.ts'],
        '/x/c.ts': ['/x/b.ts', HOME],
        '/x/lone-a.ts': ['/x/lone-b.ts'],
        '/x/lone-b.ts': ['/x/lone-a.ts']
      },
      chunks: {
        '/x/a.ts': FIRST_PAGE_CHUNK,
        '/x/b.ts': FIRST_PAGE_CHUNK,
        '/x/c.ts': FIRST_PAGE_CHUNK,
        '/x/lone-a.ts': undefined,
        '/x/lone-b.ts': undefined
      }
    }
  ])('$what', ({ importers, chunks }) => {
    const meta = graph(importers);
    const ids = Object.keys(chunks);
    // the bundler asks module by module in an order of its own: every order gives the same chunks
    const rotations = ids.map((_, i) => [...ids.slice(i), ...ids.slice(0, i)]);
    for (const order of [...rotations, [...ids].reverse()]) {
      const chunkOf = firstPageChunker();
      const got = Object.fromEntries(order.map((id) => [id, chunkOf(id, meta) ?? undefined]));
      expect(got).toEqual(chunks);
    }
  });
});
