// Toasts: the interface's error display. One application queue, `toastQueue`, which the main
// layout shows; `withErrorToast` wraps an operation so that a failure becomes a toast and an
// analytics report instead of reaching the caller.
import type { ResolvedPathname } from '$app/types';
import { captureError } from './analytics';
import { errorMessage, toError } from './errors';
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
}

export interface ToastPush {
  message: string;
  type?: string;
  /** Milliseconds until the toast removes itself; 0 keeps it until dismissed. */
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

export function createToastQueue({ maxItems = DEFAULT_MAX_TOASTS }: { maxItems?: number } = {}): ToastQueue {
  let list = $state.raw<Toast[]>([]);
  const dismiss = (id: string) => {
    if (list.some((t) => t.id === id)) list = list.filter((t) => t.id !== id);
  };
  return {
    push({ message, type = 'warning', timeout = 0, context, onRetry, href, detail, copyable = false }) {
      const toast: Toast = {
        id: randomId(),
        type,
        context,
        message,
        detail,
        copyable,
        href,
        onRetry,
        timestamp: Date.now()
      };
      const next = [...list, toast];
      list = next.length > maxItems ? next.slice(next.length - maxItems) : next;
      if (timeout > 0) setTimeout(() => dismiss(toast.id), timeout);
      return toast.id;
    },
    dismiss,
    clear() {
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
 * The operation with failures turned into a toast "CONTEXT | message" of the level's type and an
 * analytics report; the wrapped call then completes without a value and never fails.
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
      errorQueue.push({ message: `${context.toUpperCase()} | ${errorMessage(failure)}`, type: level });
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
