// What a person reads when an operation fails: what failed, from the operation's context, and
// what to do, from the kind of failure. The failure's own text (addresses, parser messages,
// the log's headings) is for the log, never for the screen.
import { errorMessage } from './errors';
import { translations } from './translations.svelte';

/** A failure whose message was written for people, in the current language: shown as it is. */
export class UserFacingError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'UserFacingError';
  }
}

export type FailureKind = 'offline' | 'network' | 'answer' | 'other';

const NETWORK =
  /failed to fetch|load failed|networkerror|network|error sending request|dns|timed? ?out|timeout|econn|enotfound|ehostunreach|unreachable|refused|could not (connect|resolve)|couldn't (connect|resolve)|http \d{3}|status \d{3}/i;
const ANSWER = /json|unexpected token|unrecognized token|parse|syntax ?error|not valid|invalid (answer|response|xml)/i;

/** The kind of a failure, which decides the advice shown with it. */
export function failureKind(failure: unknown): FailureKind {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) return 'offline';
  const text = errorMessage(failure);
  const name = failure instanceof Error ? failure.name : '';
  if (name === 'SyntaxError' || ANSWER.test(text)) return 'answer';
  if (name === 'AbortError' || name === 'TimeoutError' || NETWORK.test(text)) return 'network';
  return 'other';
}

/** The key of a context in the table of what failed: "Album Cover Download" → album_cover_download. */
export function contextKey(context: string): string {
  return context
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '_')
    .replace(/^_|_$/g, '');
}

/** The sentence shown for a failure of the operation named by `context`. */
export function failureText(context: string | undefined, failure: unknown): string {
  if (failure instanceof UserFacingError && failure.message) return failure.message;
  const texts = translations().errors;
  const failed =
    (texts.failed as Record<string, string | undefined>)[contextKey(context ?? '')] ?? texts.failed.unknown;
  return `${failed} ${texts.todo[failureKind(failure)]}`;
}

/** The log line of a failure: the context as a heading and the failure's own text. */
export function failureLogLine(context: string | undefined, failure: unknown): string {
  return `${(context || 'Unnamed Operation').toUpperCase()} | ${errorMessage(failure)}`;
}
