// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// Every job the library queue is given, as "type:library" (the queue itself runs them as ever).
const queued = vi.hoisted(() => [] as string[]);

vi.mock('$app/navigation', () => ({ goto: vi.fn(), beforeNavigate: vi.fn(), afterNavigate: vi.fn() }));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$library/search/search.svelte', () => ({ rebuildSearchIndex: vi.fn() }));
vi.mock('$services/musicbrainz/enrichment', () => ({
  enrichLibrary: vi.fn(async function* (libraryId: string) {
    yield { current: 1, total: 1, albumId: `${libraryId}-album` };
  })
}));
vi.mock('$library/jobs/queue.svelte', async (original) => {
  const real = await original<typeof import('$library/jobs/queue.svelte')>();
  return {
    ...real,
    queueJob: (...args: Parameters<typeof real.queueJob>) => {
      queued.push(`${args[0]}:${args[1]}`);
      return real.queueJob(...args);
    }
  };
});

const shortcuts = { home: () => {}, browse: () => {}, queue: () => {} };
const drawnAtOnce = async () => {};
const ingests = () => queued.filter((job) => job.startsWith('ingest:'));
const turns = async () => {
  for (let i = 0; i < 5; i++) await new Promise((next) => setTimeout(next, 0));
};

beforeEach(() => {
  queued.length = 0;
  localStorage.clear();
  // each test is a page load of its own: the modules' once-per-page-load state starts afresh
  vi.resetModules();
});

describe("the main layout's start-up work", () => {
  it.each([
    ['built', () => ({ tracks: 0 }) as { tracks: number }],
    [
      'failed',
      () => {
        throw new Error('no index');
      }
    ]
  ])('ingests every enabled library once the first index build has %s, and once per page load', async (_how, end) => {
    const { addLibrary } = await import('$library/registry.svelte');
    const { mainLayoutLoad, startMainLayoutWork } = await import('./mainLayout');
    addLibrary({ libraryId: 'on', type: 'filesystem', rootPath: '/on', enabled: true });
    addLibrary({ libraryId: 'off', type: 'filesystem', rootPath: '/off', enabled: false });
    let finish!: () => void;
    const building = new Promise<void>((done) => (finish = done));
    mainLayoutLoad(
      () => building.then(end),
      async () => {}
    );
    const stop = startMainLayoutWork(shortcuts, drawnAtOnce, drawnAtOnce);
    await turns();
    expect(ingests()).toEqual([]);

    finish();
    await vi.waitFor(() => expect(ingests()).toEqual(['ingest:on']));
    stop();
    // the layout left and entered again in the same page load: its load builds anew, no new ingestion
    mainLayoutLoad(
      async () => ({ tracks: 0 }),
      async () => {}
    );
    startMainLayoutWork(shortcuts, drawnAtOnce, drawnAtOnce)();
    await turns();
    expect(ingests()).toEqual(['ingest:on']);
  });

  it.each(['the layout has been drawn', 'the page has told that its content is drawn'])(
    'ingests only once %s, however early the index is in',
    async (held) => {
      const { addLibrary } = await import('$library/registry.svelte');
      const { mainLayoutLoad, startMainLayoutWork } = await import('./mainLayout');
      addLibrary({ libraryId: 'on', type: 'filesystem', rootPath: '/on', enabled: true });
      mainLayoutLoad(
        async () => ({ tracks: 0 }),
        async () => {}
      );
      let release!: () => void;
      const gate = () => new Promise<void>((done) => (release = done));
      const layout = held.startsWith('the layout') ? gate : drawnAtOnce;
      const stop = startMainLayoutWork(shortcuts, layout, layout === gate ? drawnAtOnce : gate);
      await turns();
      expect(ingests()).toEqual([]);
      release();
      await vi.waitFor(() => expect(ingests()).toEqual(['ingest:on']));
      stop();
    }
  );

  it("wires the MusicBrainz enrichment into the library's enrich job once the layout's first frame is drawn", async () => {
    const { pipelineServices } = await import('$library/jobs/pipeline');
    const { startMainLayoutWork } = await import('./mainLayout');
    const unwired = pipelineServices.enrichLibrary;
    let painted!: () => void;
    const stop = startMainLayoutWork(shortcuts, () => new Promise<void>((done) => (painted = done)), drawnAtOnce);
    // the start-up work's code is no part of the first frame: nothing of it runs before that frame
    await turns();
    expect(pipelineServices.enrichLibrary).toBe(unwired);
    painted();
    await vi.waitFor(() => expect(pipelineServices.enrichLibrary).not.toBe(unwired));
    const seen: (string | undefined)[] = [];
    for await (const progress of pipelineServices.enrichLibrary('on', () => false)) seen.push(progress.albumId);
    stop();
    expect(seen).toEqual(['on-album']);
  });
});
