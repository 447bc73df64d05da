// Toasts: the interface's error display. One application queue, `toastQueue`, which the main
// layout shows; `withErrorToast` wraps an operation so that a failure becomes a toast and an
// analytics report instead of reaching the caller. A toast leaves by itself after a few seconds
// unless its pusher asks otherwise, and a toast pushed again while the same one is shown is
// counted on the one shown instead of stacking.
import type { ResolvedPathname } from '$app/types';
import { captureError } from './analytics';
import { toError } from './errors';
import { failureLogLine, failureText } from './failureText';
import { randomId } from './ids';

export interface Toast {
  id: string;
  /** "error", "warning", "info" and "success" have a style; any other shows the neutral alert. */
  type: string;
  context?: string;
  message: string;
  /** Copied instead of `message`. */
  detail?: string;
  copyable: boolean;
  href?: ResolvedPathname;
  onRetry?: () => unknown;
  timestamp: number;
  /** How many identical pushes this toast stands for. */
  count: number;
}

export interface ToastPush {
  message: string;
  type?: string;
  /** Milliseconds until the toast removes itself (`DEFAULT_TOAST_TIMEOUT` when not given); 0 keeps it until dismissed. */
  timeout?: number;
  context?: string;
  onRetry?: () => unknown;
  href?: ResolvedPathname;
  detail?: string;
  copyable?: boolean;
}

export interface ToastQueue {
  push(toast: ToastPush): string;
  dismiss(id: string): void;
  clear(): void;
  /** The live list, oldest first. */
  readonly list: readonly Toast[];
  snapshot(): Toast[];
  hasErrors(): boolean;
}

export const DEFAULT_MAX_TOASTS = 20;
/** Long enough to read two sentences, short enough not to follow the user across pages. */
export const DEFAULT_TOAST_TIMEOUT = 8_000;

const sameToast = (a: Toast, b: Omit<Toast, 'id' | 'timestamp' | 'count'>) =>
  a.type === b.type && a.context === b.context && a.message === b.message && a.detail === b.detail && a.href === b.href;

export function createToastQueue({ maxItems = DEFAULT_MAX_TOASTS }: { maxItems?: number } = {}): ToastQueue {
  let list = $state.raw<Toast[]>([]);
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const stopTimer = (id: string) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
  };
  const dismiss = (id: string) => {
    stopTimer(id);
    if (list.some((t) => t.id === id)) list = list.filter((t) => t.id !== id);
  };
  const startTimer = (id: string, timeout: number) => {
    stopTimer(id);
    if (timeout > 0)
      timers.set(
        id,
        setTimeout(() => dismiss(id), timeout)
      );
  };
  return {
    push({
      message,
      type = 'warning',
      timeout = DEFAULT_TOAST_TIMEOUT,
      context,
      onRetry,
      href,
      detail,
      copyable = false
    }) {
      const fields = { type, context, message, detail, copyable, href, onRetry };
      const shown = list.find((t) => sameToast(t, fields));
      if (shown) {
        // the same news again: count it on the toast shown and give that one its full time again
        const merged: Toast = {
          ...shown,
          onRetry: onRetry ?? shown.onRetry,
          count: shown.count + 1,
          timestamp: Date.now()
        };
        list = list.map((t) => (t.id === shown.id ? merged : t));
        startTimer(shown.id, timeout);
        return shown.id;
      }
      const toast: Toast = { id: randomId(), ...fields, timestamp: Date.now(), count: 1 };
      const next = [...list, toast];
      if (next.length > maxItems) {
        for (const gone of next.slice(0, next.length - maxItems)) stopTimer(gone.id);
        list = next.slice(next.length - maxItems);
      } else list = next;
      startTimer(toast.id, timeout);
      return toast.id;
    },
    dismiss,
    clear() {
      for (const id of [...timers.keys()]) stopTimer(id);
      list = [];
    },
    get list() {
      return list;
    },
    snapshot() {
      return list.map((t) => ({ ...t }));
    },
    hasErrors() {
      return list.length > 0;
    }
  };
}

/** The application queue, shown above the player bar. */
export const toastQueue: ToastQueue = createToastQueue();

export interface ErrorToastOptions<R> {
  context?: string;
  level?: string;
  errorQueue?: ToastQueue;
  onStart?: () => unknown;
  onSuccess?: (result: R) => unknown;
  onFinally?: () => unknown;
}

/**
 * The operation with failures turned into a toast of the level's type that says, in the current
 * language, what failed and what to do, a log line with the failure's own text, and an analytics
 * report; the wrapped call then completes without a value and never fails.
 */
export function withErrorToast<A extends unknown[], R>(
  operation: (...args: A) => R | Promise<R>,
  {
    context = 'Unnamed Operation',
    level = 'warn',
    errorQueue = toastQueue,
    onStart,
    onSuccess,
    onFinally
  }: ErrorToastOptions<R> = {}
): (...args: A) => Promise<R | undefined> {
  return async (...args) => {
    try {
      onStart?.();
      const result = await operation(...args);
      if (onSuccess) await onSuccess(result);
      return result;
    } catch (failure) {
      try {
        captureError(toError(failure), { context, error_level: level });
      } catch {
        // the report is best effort; the toast below still shows the failure
      }
      console.warn(failureLogLine(context, failure));
      errorQueue.push({ message: failureText(context, failure), type: level });
      return undefined;
    } finally {
      onFinally?.();
    }
  };
}

export function runWithErrorToast<R>(
  operation: () => R | Promise<R>,
  options: ErrorToastOptions<R> = {}
): Promise<R | undefined> {
  return withErrorToast(operation, options)();
}
