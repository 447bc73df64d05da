// Copy to the system clipboard with a short-lived "copied" flag that buttons can show.

export const COPIED_FLAG_MS = 2000;

export function useClipboard() {
  let copied = $state(false);
  return {
    get copied() {
      return copied;
    },
    /** Starts the write without waiting; a failed write is not reported. */
    copy(text: string): void {
      try {
        void navigator.clipboard?.writeText(text).catch(() => {});
      } catch {
        // no clipboard in this context: nothing to report
      }
      copied = true;
      // each copy clears the flag on its own timer; a later copy does not extend an earlier one
      setTimeout(() => (copied = false), COPIED_FLAG_MS);
    }
  };
}
