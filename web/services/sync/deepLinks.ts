// The listener for links that reach the running program: an import link opens the import page.
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { listen, type UnlistenFn } from '$shell/native';
import { importRoute, parseImportLink } from './importLink';
import { announceImportLink } from './importLinks.svelte';

/** Handles links that reach the running program; answers the removal of the listener. */
export async function listenDeepLinks(): Promise<UnlistenFn> {
  return listen<string[]>('deep-link://new-url', ({ payload }) => {
    // an import link carries the pairing code: the log counts the links, it does not show them
    console.info('DEEPLINK | URLs |', Array.isArray(payload) ? payload.length : 1);
    // a link that starts like an import link but is no URL stops here, with the parse error
    const address = parseImportLink(payload);
    if (!address) {
      console.warn('DEEPLINK |', 'No supported deep link found');
      return;
    }
    const path = resolve(importRoute(address));
    console.info('DEEPLINK | Import link');
    announceImportLink(address);
    void goto(path);
  });
}
