// The main layout's load, its start-up work and its query routing.
import { afterNavigate, beforeNavigate, goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { rebuildSearchIndex, searchHitListAhead } from '$library/search/search.svelte';
import { SHOWN_RESULT_LIMIT } from '$pages/search/searchView';
import { searchState } from '$library/search/searchState.svelte';
import { afterFirstPageShown, afterNextPaint } from '$shell/frames';
import { bindHotkey, unbindHotkey } from '$shell/hotkeys';
import { keepBrowseReads } from '$library/queries';
import { enabledLibraryIds } from '$library/registry.svelte';

// A hidden window draws no frames: the index build waits for the first one at most this long.
const FIRST_PAINT_LONGEST_MS = 1000;
// A first page that does not tell when its content is drawn holds up the start-up work this long.
const FIRST_PAGE_LONGEST_MS = 500;

// Settles once the first page's index build has ended, built or failed, and the first page has
// been drawn with its content: from then on it is usable, and the start-up work it does not need
// may begin.
let firstPageUsable: Promise<void> | undefined;
// Settles once the layout mounted first in this page load has been drawn with its page's content.
let layoutDrawn: Promise<void> | undefined;
let layoutWasDrawn: () => void = () => {};

/** Settles once the first page is usable (at once when no main layout was loaded in this page load). */
export function afterFirstUsablePage(): Promise<void> {
  return firstPageUsable ?? Promise.resolve();
}

/**
 * Starts the index build without waiting for it and answers the layout's flags. The build starts
 * once the first page has been drawn, so the page's own reads go first. Once the index is built,
 * the reads of the first browse pages are made and kept while the user looks at the page.
 */
export function mainLayoutLoad(
  rebuild: () => Promise<{ tracks: number }> = rebuildSearchIndex,
  afterPaint: () => Promise<void> = () => afterNextPaint(FIRST_PAINT_LONGEST_MS)
) {
  layoutDrawn ??= new Promise((drawn) => (layoutWasDrawn = drawn));
  const drawn = layoutDrawn;
  const built = afterPaint()
    .then(() => {
      performance.mark('korvel-search-index-start');
      return rebuild();
    })
    .then(
      ({ tracks }) => {
        performance.mark('korvel-search-ready');
        console.info('FuzzySearch tracks index loaded.', tracks);
        searchState.ready = true;
        // after the first page's content is drawn: an index taken back quickly is in before it
        void drawn.then(() =>
          keepBrowseReads(enabledLibraryIds()).catch((error) => console.debug('Browse reads not kept', error))
        );
      },
      (error) => console.warn('FuzzySearch index build failed', error)
    );
  firstPageUsable ??= Promise.all([built, drawn]).then(() => {});
  return { showTopHeader: true, showPlayer: true };
}

export type Navigation = {
  url: '/app' | `/app/search?${string}`;
  replaceState: boolean;
  keepFocus: boolean;
  noScroll: boolean;
};

/**
 * Where a text handed over by the search box leads from `url`, or nothing: the search page with
 * `q` (a new entry from elsewhere, the same entry on the search page), home when cleared there.
 */
export function searchNavigation(text: string, url: URL): Navigation | undefined {
  const current = url.searchParams.get('q') ?? '';
  if (text === current) return undefined;
  const onSearch = url.pathname === '/app/search';
  if (text === '') return onSearch ? { url: '/app', replaceState: true, keepFocus: true, noScroll: false } : undefined;
  const params = new URLSearchParams(url.searchParams);
  params.set('q', text);
  return { url: `/app/search?${params}`, replaceState: onSearch, keepFocus: true, noScroll: onSearch };
}

export function routeSearch(text: string, url: URL): void {
  const target = searchNavigation(text, url);
  // the search page's search starts with the text, while the navigation to it is made
  if (target && text) searchHitListAhead(text, SHOWN_RESULT_LIMIT);
  if (target)
    void goto(resolve(target.url), {
      replaceState: target.replaceState,
      keepFocus: target.keepFocus,
      noScroll: target.noScroll
    });
}

/**
 * The code of the layout's start-up work: the deep-link listener, the renderer registry and its
 * timers, the library connectivity loop, the offline downloads, the library's jobs (ingestion, tag
 * reading, album building) and the MusicBrainz enrichment. The first page needs none of it, so it
 * is not part of the page's scripts: it loads once the layout's first frame is drawn.
 */
function startupWorkModules() {
  return Promise.all([
    import('$services/sync/deepLinks'),
    import('$playback/renderers.svelte'),
    import('$playback/polling'),
    import('$library/availability.svelte'),
    import('$services/downloads/downloadQueue.svelte'),
    import('$library/jobs/pipeline'),
    import('$services/musicbrainz/enrichment')
  ]);
}

/**
 * The start-up work of the mounted layout, in order, once its code is in (after the layout's first
 * frame); answers the clean-up for its destruction. The enrichment is wired into the library's jobs
 * first. The sync server start follows the index state in the layout component; the ingestion
 * follows the first usable page.
 */
export function startMainLayoutWork(
  shortcuts: {
    home: () => void;
    browse: () => void;
    queue: () => void;
  },
  afterPaint: () => Promise<void> = () => afterNextPaint(FIRST_PAINT_LONGEST_MS),
  afterPageShown: () => Promise<void> = () => afterFirstPageShown(FIRST_PAGE_LONGEST_MS)
): () => void {
  // called as the layout is mounted: its next frame is the first that shows it, and the page in
  // it tells when its own content is drawn
  const wasDrawn = layoutWasDrawn;
  const painted = afterPaint();
  void painted.then(afterPageShown).then(() => wasDrawn());
  const cleanups: (() => void)[] = [];
  let destroyed = false;
  // a clean-up that arrives after the layout is gone runs at once
  const keep = (cleanup: () => void) => (destroyed ? cleanup() : cleanups.push(cleanup));
  void painted.then(startupWorkModules).then(
    ([deepLinks, renderers, polling, availability, downloads, jobs, enrichment]) => {
      if (destroyed) return;
      // the library's enrich job runs the MusicBrainz enrichment
      jobs.pipelineServices.enrichLibrary = (libraryId, shouldStop) => enrichment.enrichLibrary(libraryId, shouldStop);
      deepLinks.listenDeepLinks().then(keep, (error) => console.error('Deep link handler failed', error));
      renderers.loadRenderers();
      keep(availability.startLibraryConnectivityLoop());
      keep(polling.startRendererPolling(750));
      keep(polling.startRendererConnectivityLoop(5000));
      void downloads.resumeDownloadQueue();
      // The ingestion reads and writes the whole library: it waits until the first page is
      // usable (its index in, the page drawn with its content), so it holds up neither that
      // page's frames and reads nor the index build (still once per page load).
      void afterFirstUsablePage().then(jobs.ingestAllLibrariesOnce);
    },
    (error) => console.error('MAIN LAYOUT | Start-up work failed to load', error)
  );
  const bindings = [
    bindHotkey({ bindKey: 'h', modifiers: { altKey: true }, handle: shortcuts.home }),
    bindHotkey({ bindKey: 'b', modifiers: { altKey: true }, handle: shortcuts.browse }),
    bindHotkey({ bindKey: 'q', modifiers: { altKey: true }, handle: shortcuts.queue })
  ];
  cleanups.push(() => bindings.forEach(unbindHotkey));
  return () => {
    destroyed = true;
    for (const cleanup of cleanups.splice(0)) cleanup();
  };
}

/**
 * Remembers the content area's offset per route identifier before each navigation and, after a
 * history step to a remembered route, scrolls back there `delay` ms later. Call while a
 * component initialises.
 */
export function restoreScroll(content: () => HTMLElement | undefined, delay = 200): void {
  const offsets = new Map<string, number>();
  beforeNavigate(({ from }) => {
    const element = content();
    if (from?.route.id && element) offsets.set(from.route.id, element.scrollTop);
  });
  afterNavigate(({ type, to }) => {
    if (type !== 'popstate' || !to?.route.id) return;
    const offset = offsets.get(to.route.id);
    if (offset === undefined) return;
    setTimeout(() => content()?.scrollTo({ top: offset, behavior: 'instant' }), delay);
  });
}
