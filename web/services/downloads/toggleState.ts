// What the album download toggle shows, from the queue and the downloads table alone.

export type ToggleState = 'no' | 'queue' | 'active' | 'yes';

/** A queued album reads `queue` or `active` even when downloaded; 0 % and 100 % read `queue`. */
export function toggleState({
  queued,
  progress,
  downloaded
}: {
  queued: boolean;
  progress: number;
  downloaded: boolean;
}): ToggleState {
  if (progress > 0 && progress < 100) return 'active';
  if (queued) return 'queue';
  return downloaded ? 'yes' : 'no';
}

/** An unreachable album can still have its copy removed, but cannot be downloaded. */
export function isToggleDisabled(state: ToggleState, isOnline: boolean): boolean {
  return !isOnline && state !== 'yes';
}
