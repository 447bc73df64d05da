// Steps of the library pages' end-to-end tests: acting on elements once the page shows them.
import { waitFor, type Session } from './harness';

/** Clicks an element once the page shows it. */
export async function clickShown(s: Session, selector: string, ms?: number): Promise<void> {
  await waitFor(
    selector,
    () =>
      s.execute<boolean>('return !!document.querySelector(arguments[0])', selector).then((found) => found || undefined),
    ms
  );
  await s.click(selector);
}

/** Clicks an element once the page shows it enabled (the page may redraw it meanwhile). */
export async function clickEnabled(s: Session, selector: string, ms = 30_000): Promise<void> {
  await waitFor(
    selector,
    async () =>
      (await s.execute<boolean>(
        'const e = document.querySelector(arguments[0]); if (!e || e.disabled) return false; e.click(); return true',
        selector
      )) || undefined,
    ms
  );
}

/**
 * Scans and ingests a library from its page: clicks Import, or Refresh where the page shows it,
 * once enabled, until the library's record says it was scanned again. The window's start-up
 * ingestion of every enabled library waits for the first page to be usable, which on a loaded
 * machine can come just after the library was switched on: while that ingestion runs the buttons
 * are disabled (a click then does nothing), and over a library never scanned it leaves it marked
 * imported, so Refresh stands where Import stood.
 */
export async function scanFromLibraryPage(s: Session, libraryId: string, ms = 30_000): Promise<void> {
  const before = await s.execute<string | null>(
    'return JSON.parse(localStorage.getItem(arguments[0]) ?? "{}").lastScannedAt ?? null',
    `library:${libraryId}`
  );
  await waitFor(
    'the scan',
    async () =>
      (await s.execute<boolean>(
        `const scanned = JSON.parse(localStorage.getItem(arguments[0]) ?? '{}').lastScannedAt ?? null;
         if (scanned !== arguments[1]) return true;
         const button = document.querySelector('[data-testid=library-import], [data-testid=library-refresh]');
         if (button && !button.disabled) button.click();
         return false;`,
        `library:${libraryId}`,
        before
      )) || undefined,
    ms
  );
}

/**
 * Waits for the start-up ingestion of a library that was enabled as the page loaded, and its
 * chained enrichment, to be over: it marks the library imported, and the page then shows Refresh
 * enabled. A scan asked for after it runs alone.
 */
export async function afterStartUpIngestion(s: Session, libraryId: string, ms = 30_000): Promise<void> {
  await waitFor(
    'the start-up ingestion',
    async () =>
      (await s.execute<boolean>(
        `if (!JSON.parse(localStorage.getItem(arguments[0]) ?? '{}').importedAt) return false;
         const button = document.querySelector('[data-testid=library-refresh]');
         return !!button && !button.disabled;`,
        `library:${libraryId}`
      )) || undefined,
    ms
  );
}

/** Empties an input the way a user's deletion does (its input event included), then types. */
export async function retype(s: Session, selector: string, text: string): Promise<void> {
  await s.execute(
    `const input = document.querySelector(arguments[0]); input.value = ''; input.dispatchEvent(new Event('input'));`,
    selector
  );
  await s.type(selector, text);
}

/**
 * Opens the search page for `query` with nothing of an earlier query on it: the page keeps the
 * rows it shows until the answer to a new query replaces them, so a probe right after a change of
 * query may read the old query's rows. The page without a query shows none; it is opened first.
 */
export async function openSearch(s: Session, query: string): Promise<void> {
  await s.goto('/app/search');
  await waitFor(
    'the search page without rows',
    async () =>
      (await s.execute<boolean>(
        'return !document.querySelector(\'[data-testid="track-title"], [data-testid="search-empty"]\')'
      )) || undefined
  );
  await s.goto(`/app/search?q=${encodeURIComponent(query)}`);
}

/** The text of an element once it has one. */
export function shownText(s: Session, selector: string, ms?: number): Promise<string> {
  return waitFor(`text of ${selector}`, async () => (await s.text(selector)) ?? undefined, ms);
}

/**
 * A full load of `address` (the boot runs again and reads web storage anew), done once it shows
 * `selector`. `storage` is written to web storage after the leaving page has saved its own state.
 */
export async function reloadAt(
  s: Session,
  address: string,
  selector: string,
  { storage = {}, ms = 60_000 }: { storage?: Record<string, string>; ms?: number } = {}
): Promise<void> {
  await s.execute(
    `const [address, storage] = arguments;
     window.addEventListener('pagehide', () => {
       for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
     });
     window.__leaving = true;
     location.assign(address);`,
    address,
    storage
  );
  await waitFor(
    `${selector} on ${address}`,
    async () =>
      (await s.execute<boolean>('return !window.__leaving && !!document.querySelector(arguments[0])', selector)) ||
      undefined,
    ms
  );
}
