// Steps of the availability and address tests in the real window.
import { waitFor, type Session } from '../harness';

/** Reloads the interface and waits for its main layout: the app's own modules read the stored records afresh. */
export async function reloadInterface(s: Session): Promise<void> {
  await s.execute('window.__beforeReload = true; setTimeout(() => location.reload(), 0); return true');
  const loaded =
    "return !window.__beforeReload && document.readyState === 'complete' && !!document.querySelector('[data-testid=main-layout]')";
  // while the page reloads the driver may refuse a script: that is one more round of waiting
  await waitFor(
    'the reloaded interface',
    async () => (await s.execute<boolean>(loaded).catch(() => false)) || undefined,
    30_000
  );
}

/** The state of the availability dot in the libraries page's row of the library. */
export function dotState(s: Session, friendlyName: string): Promise<string | null> {
  return s.execute<string | null>(
    `const row = [...document.querySelectorAll('[data-testid=library-row]')].find((r) => r.textContent.includes(arguments[0]));
     return row?.querySelector('[data-testid=availability-dot]')?.dataset.state ?? null;`,
    friendlyName
  );
}

/** Waits until the dot shows `state`; answers the milliseconds it took. */
export async function waitForDot(s: Session, friendlyName: string, state: string, ms: number): Promise<number> {
  const started = Date.now();
  await waitFor(
    `the dot of ${friendlyName} to be ${state}`,
    async () => ((await dotState(s, friendlyName)) === state ? true : undefined),
    ms
  );
  return Date.now() - started;
}

/**
 * Plays the address on the native player the way the renderer facade hands it over (every
 * "file://" removed) and answers the position once it has passed half a second; stops after.
 */
export async function playAndReadPosition(s: Session, href: string, id: string): Promise<number> {
  const url = href.replaceAll('file://', '');
  const set = await s.invoke('set_playlist', {
    tracks: [{ url, id, title: id, artist: '', album: '', artwork: '' }],
    index: 0,
    autoPlay: true
  });
  if (!set.ok) throw new Error(`set_playlist: ${String(set.error)}`);
  try {
    return await waitFor(
      `the player to play ${href}`,
      async () => {
        const answer = await s.invoke('get_position');
        const position = (answer.value as { position?: number } | undefined)?.position ?? 0;
        return answer.ok && position > 0.5 ? position : undefined;
      },
      20_000
    );
  } finally {
    await s.invoke('stop');
  }
}
