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
