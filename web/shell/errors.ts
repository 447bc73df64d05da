// Turning any failure value into a text or an error object. Native commands fail with plain
// texts, so a failure is not always an Error.

/** The failure itself when it is a text, else its non-empty `message`, else "Undefined Error". */
export function errorMessage(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure !== null && typeof failure === 'object' && 'message' in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === 'string' && message !== '') return message;
  }
  return 'Undefined Error';
}

/** An error object of any value: errors unchanged, texts as the message, others in text form. */
export function toError(value: unknown): Error {
  if (value instanceof Error) return value;
  if (typeof value === 'string') return new Error(value);
  return new Error(String(value));
}
