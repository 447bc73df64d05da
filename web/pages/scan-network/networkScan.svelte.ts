// The search for another Korvel on the network: four views, a 5,000 ms limit per attempt, and the
// peer that the last `korvel-server-found` event announced.
import { captureError } from '$shell/analytics';
import { errorMessage, toError } from '$shell/errors';
import { invoke, listen, type UnlistenFn } from '$shell/native';
import { withHooks } from '$shell/composition';

export const SEARCH_LIMIT_MS = 5000;

export type ScanView = 'searching' | 'found' | 'notfound' | 'error';

export interface ServerFound {
  location: string;
  code: string;
}

export class NetworkScan {
  view = $state<ScanView>('searching');
  location = $state('');
  code = $state('');
  error = $state('');
  #unlisten: UnlistenFn | undefined;
  #left = false;

  /** Registers the listener, then runs the first attempt. */
  async open(): Promise<void> {
    const unlisten = await listen<ServerFound>('korvel-server-found', ({ payload }) => this.#found(payload));
    if (this.#left) return unlisten();
    this.#unlisten = unlisten;
    await this.#attempt();
  }

  /** Leaving the page: later events and ends of calls change nothing shown. */
  leave(): void {
    this.#left = true;
    this.#unlisten?.();
    this.#unlisten = undefined;
  }

  tryAgain(): Promise<void> {
    this.view = 'searching';
    this.location = '';
    this.code = '';
    this.error = '';
    return this.#attempt();
  }

  #found(payload: ServerFound): void {
    if (this.#left) return;
    this.location = payload.location;
    this.code = payload.code;
    this.view = 'found';
  }

  async #attempt(): Promise<void> {
    const timer = setTimeout(() => {
      if (!this.#left && this.view === 'searching') this.view = 'notfound';
    }, SEARCH_LIMIT_MS);
    const search = withHooks(() => invoke('start_korvel_server_scan'), {
      onSuccess: () => {
        if (!this.#left && this.view === 'searching') this.view = 'notfound';
      },
      onError: (failure) => {
        captureError(toError(failure), { context: 'SCAN_NETWORK', native_command: true });
        if (this.#left) return;
        this.error = errorMessage(failure);
        this.view = 'error';
      },
      onFinally: () => clearTimeout(timer)
    });
    await search();
  }
}
