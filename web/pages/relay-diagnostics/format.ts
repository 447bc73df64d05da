// Display helpers of the relay diagnostics page.

/** "{n}B" below 1 KB, whole KB below 1 MB, else whole MB (each to the nearest). */
export function formatPayloadSize(bytes: number): string {
  if (bytes < 1024) return `${bytes}B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)}KB`;
  return `${Math.round(bytes / (1024 * 1024))}MB`;
}

export type StepMark = 'pass' | 'fail' | '';

/** A step's mark: none while the entry is a placeholder without an outcome. */
export function stepMark(ok: boolean | undefined): StepMark {
  if (ok === undefined) return '';
  return ok ? 'pass' : 'fail';
}

export interface RunSummary {
  passed: number;
  total: number;
  tone: 'success' | 'warning' | 'error';
  text: string;
}

/** Counts the relays of the list whose entry passed. */
export function summarize(relays: readonly string[], statusOf: (url: string) => string | undefined): RunSummary {
  const total = relays.length;
  const passed = relays.filter((url) => statusOf(url) === 'pass').length;
  if (passed === total) return { passed, total, tone: 'success', text: `All ${total} relays passed` };
  if (passed > 0) return { passed, total, tone: 'warning', text: `${passed}/${total} relays passed` };
  return { passed, total, tone: 'error', text: `0/${total} relays passed` };
}
