// Whether the interface behaves as online or offline: the webview's own network state, which the
// user may override to either side until the next start. Never stored.

export type ConnectivityOverride = 'online' | 'offline' | undefined;

class Connectivity {
  override = $state<ConnectivityOverride>(undefined);
  #rawOnline = $state(typeof navigator === 'undefined' ? true : navigator.onLine);

  constructor() {
    if (typeof window !== 'undefined') {
      window.addEventListener('online', () => (this.#rawOnline = true));
      window.addEventListener('offline', () => (this.#rawOnline = false));
    }
  }

  get isRawOnline(): boolean {
    return this.#rawOnline;
  }

  get isRawOffline(): boolean {
    return !this.#rawOnline;
  }

  get isGlobalOffline(): boolean {
    if (this.override === 'offline') return true;
    if (this.override === 'online') return false;
    return this.isRawOffline;
  }

  /** First press forces the opposite of the real state; the next returns to the real state. */
  cycleOverride(): void {
    this.override = this.override === undefined ? (this.isRawOffline ? 'online' : 'offline') : undefined;
    console.info('CONNECTIVITY OVERRIDE |', this.override);
  }
}

export const connectivity = new Connectivity();
