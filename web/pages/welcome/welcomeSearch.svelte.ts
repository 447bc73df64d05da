// The states of the welcome page's network search: searching until the search ends (or at once
// when the device is offline), then found, offline or not found after the library registry.
import { connectivity } from '$shell/connectivity.svelte';
import { runWithErrorToast } from '$shell/toasts.svelte';
import { listLibraries } from '$library/registry.svelte';
import { discoverNetwork } from '$playback/discovery';

export type WelcomeSearchState = 'searching' | 'found' | 'offline' | 'not-found';

export class WelcomeSearch {
  #searching = $state(true);
  #started = false;

  constructor(private readonly search: () => Promise<unknown> = () => discoverNetwork('all')) {}

  /** Every library record of the registry, of any type, enabled or not; follows the registry. */
  get count(): number {
    return listLibraries().length;
  }

  get state(): WelcomeSearchState {
    if (this.#searching) return 'searching';
    if (this.count > 0) return 'found';
    return connectivity.isRawOffline ? 'offline' : 'not-found';
  }

  /**
   * Runs once per visit; without a network no search runs. The discovery pass starts the renderer
   * list again itself, keeping only the renderer in use.
   */
  async start(): Promise<void> {
    if (this.#started) return;
    this.#started = true;
    if (connectivity.isRawOffline) {
      this.#searching = false;
      return;
    }
    await runWithErrorToast(this.search, { context: 'Welcome SSDP Scan', onFinally: () => (this.#searching = false) });
  }
}
