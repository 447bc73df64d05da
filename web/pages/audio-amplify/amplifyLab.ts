// The amplification lab's figures and its sender: the sliders' values go to the native player
// 150 ms after the last movement, both at once.
import { invoke } from '$shell/native';

export interface AmplifySettings {
  db: number;
  normalized: number;
}

export const SEND_DELAY_MS = 150;

export function getAmplifySettings(): Promise<AmplifySettings> {
  return invoke<AmplifySettings>('get_amplify_settings');
}

export function setAmplifySettings(settings: AmplifySettings): Promise<unknown> {
  return invoke('set_amplify_settings', { db: settings.db, normalized: settings.normalized });
}

/** 2.5 → "+2.5 dB", 0 → "0 dB", −3 → "-3 dB". */
export function formatGain(db: number): string {
  return `${db > 0 ? '+' : ''}${db} dB`;
}

/** 75 → "amplify_normalized — 0.75". */
export function loudnessCaption(percent: number): string {
  return `amplify_normalized — ${(percent / 100).toFixed(2)}`;
}

export function loudnessPercent(normalized: number): number {
  return Math.round(normalized * 100);
}

/** Debounces the slider sends; `read` gives the values as they are when the send fires. */
export class AmplifySender {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly read: () => AmplifySettings,
    private readonly send: (settings: AmplifySettings) => Promise<unknown> = setAmplifySettings
  ) {}

  schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.send(this.read()).catch(() => {});
    }, SEND_DELAY_MS);
  }

  /** Sends now, without the delay; a send already scheduled still fires. */
  sendNow(settings: AmplifySettings): void {
    this.send(settings).catch(() => {});
  }
}
