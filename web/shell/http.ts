// The interface's HTTP helper. Requests go through the shell's native HTTP client (not the
// webview's own network stack): JSON conventions for bodies, the body read by content type, a
// status of 400 or more as an HttpError, and the client's error texts turned into codes.
import {
  httpFetchAndSend,
  httpFetchCancelBody,
  httpFetchReadBody,
  inlineBodyBytes,
  type HttpClientResponse
} from './plugins';

export const DEFAULT_TIMEOUT_MS = 10_000;
export const PING_TIMEOUT_MS = 2_000;

const MIB = 1024 * 1024;
/**
 * An answer body up to this size comes whole with the request's answer: one call to the shell
 * instead of four (make, send and two reads); most answers are small (SOAP, JSON, descriptions).
 */
export const INLINE_BODY_BYTES = 64 * 1024;
/**
 * Byte caps on answers by kind, counted on the body as it arrives after decompression: an
 * answer past its cap is stopped there and fails, so a compressed bomb or an endless body never
 * fills memory. `METADATA` is the default for every request that names no cap.
 */
export const ANSWER_CAPS = {
  /** Service metadata (MusicBrainz, device descriptions and listings, chat answers). */
  METADATA: 8 * MIB,
  /** A lyrics service's answer: plain and synchronised lyrics of one track. */
  LYRICS: 1 * MIB,
  /** One cover image. */
  IMAGE: 20 * MIB,
  /** Another Korvel's sync document: the library tables of a large collection. */
  PEER_DOCUMENT: 128 * MIB
} as const;

export interface HttpResponse<T = unknown> {
  data: T;
  status: number;
  /** Header names in lower case. */
  headers: Record<string, string>;
  /** The answer to the request's `then` (whatever its status), when it was sent. */
  then?: HttpResponse<T>;
}

/**
 * A request that the shell sends as soon as the first has answered 2xx with a small whole body,
 * with no round trip to the page between: for an action that must follow another at once. It is
 * not sent after any other answer; when it is sent and fails, the request fails with its error.
 */
export interface FollowUp {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: string;
}

export interface HttpOptions {
  headers?: Record<string, string>;
  /** Connect time-out in milliseconds; the exchange itself is not timed. */
  timeout?: number;
  /** Reads the body as this kind whatever its content type says (raw bytes for images). */
  bodyAs?: BodyKind;
  /** The most body bytes taken (after decompression); `ANSWER_CAPS.METADATA` by default. */
  maxBytes?: number;
  /** Sent by the shell right after a 2xx answer (see FollowUp); its answer is the response's `then`. */
  then?: FollowUp;
  /** Further settings, handed to the shell's HTTP client as they are. */
  [setting: string]: unknown;
}

export class HttpError extends Error {
  readonly response: HttpResponse;
  constructor(response: HttpResponse) {
    super(`HTTP ${response.status}`);
    this.name = 'HttpError';
    this.response = response;
  }
}

export interface NetworkError extends Error {
  code: string;
}

const formatBytes = (bytes: number) =>
  bytes >= MIB && bytes % MIB === 0 ? `${bytes / MIB} MiB` : `${bytes.toLocaleString('en')} bytes`;

/** An answer whose body ran past the cap of its kind; nothing of it is kept. */
export class AnswerTooLargeError extends Error {
  readonly maxBytes: number;
  constructor(maxBytes: number) {
    super(`The answer is larger than ${formatBytes(maxBytes)}: it was not read`);
    this.name = 'AnswerTooLargeError';
    this.maxBytes = maxBytes;
  }
}

// The native client's own text for a body stopped at its cap (see the HTTP plugin).
const TOO_LARGE_PHRASE = 'answer is larger than';

// Searched in order, without regard to letter case. After the shared rows come the texts that
// libcurl itself writes on Linux, so the codes hold whichever wording reaches the page.
const NETWORK_CODES: ReadonlyArray<[string, string]> = [
  ['connection refused', 'ECONNREFUSED'],
  ['os error 61', 'ECONNREFUSED'],
  ['no connection', 'ECONNREFUSED'],
  ['timed out', 'ETIMEDOUT'],
  ['request canceled', 'ETIMEDOUT'],
  ['dns error', 'ENOTFOUND'],
  ['unreachable', 'ENETUNREACH'],
  ['invalid args', 'REQUEST_CONFIGURATION_WRONG'],
  ['request cancelled', 'AbortError'],
  ["couldn't connect to server", 'ECONNREFUSED'],
  ['timeout was reached', 'ETIMEDOUT'],
  ['could not resolve host', 'ENOTFOUND'],
  ["couldn't resolve host", 'ENOTFOUND'],
  ['no route to host', 'ENETUNREACH']
];

export function networkErrorCode(text: string): string {
  const lower = text.toLowerCase();
  return NETWORK_CODES.find(([phrase]) => lower.includes(phrase))?.[1] ?? 'GENERIC_NETWORK_ERROR';
}

export function networkError(text: string): NetworkError {
  const error = new Error(text) as NetworkError;
  error.code = networkErrorCode(text);
  return error;
}

const JSON_TYPES = new Set(['application/json', 'application/ld+json', 'application/vnd.api+json']);
const OFFICE_TYPES = new Set([
  'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document'
]);
// Statuses whose answers carry no body at all.
const NO_BODY = new Set([101, 103, 204, 205, 304]);

export type BodyKind = 'json' | 'text' | 'bytes';

export function bodyKind(contentType: string | undefined): BodyKind {
  if (contentType === undefined) return 'text';
  const type = contentType.toLowerCase().split(';')[0].trim();
  if (JSON_TYPES.has(type)) return 'json';
  if (OFFICE_TYPES.has(type)) return 'bytes';
  if (type.startsWith('text/')) return 'text';
  if (type.includes('json')) return 'json';
  if (type.includes('xml')) return 'text';
  return 'bytes';
}

function decodeBody(bytes: Uint8Array, kind: BodyKind): unknown {
  if (kind === 'bytes') return bytes;
  const text = new TextDecoder().decode(bytes);
  return kind === 'json' ? JSON.parse(text) : text;
}

const isStructured = (body: unknown) => body !== null && typeof body === 'object' && !(body instanceof Uint8Array);

/**
 * Reads a response body to its end through the HTTP plugin. A body past `maxBytes` is dropped
 * and fails with AnswerTooLargeError.
 */
export async function readWholeBody(rid: number, maxBytes = Infinity): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    let part: Uint8Array;
    try {
      part = await httpFetchReadBody(rid);
    } catch (failure) {
      if (typeof failure === 'string' && failure.includes(TOO_LARGE_PHRASE)) throw new AnswerTooLargeError(maxBytes);
      throw failure;
    }
    if (part.length === 0) break;
    size += part.length;
    if (size > maxBytes) {
      parts.length = 0;
      await httpFetchCancelBody(rid).catch(() => undefined);
      throw new AnswerTooLargeError(maxBytes);
    }
    parts.push(part);
  }
  if (parts.length === 1) return parts[0];
  const whole = new Uint8Array(size);
  let at = 0;
  for (const part of parts) whole.set(part, (at += part.length) - part.length);
  return whole;
}

async function request<T>(
  url: string,
  method: string,
  body: unknown,
  options: HttpOptions = {}
): Promise<HttpResponse<T>> {
  const {
    headers: callerHeaders = {},
    timeout = DEFAULT_TIMEOUT_MS,
    bodyAs,
    maxBytes = ANSWER_CAPS.METADATA,
    then,
    ...settings
  } = options;
  const structured = isStructured(body);
  const headers: Record<string, string> = structured
    ? { 'content-type': 'application/json', accept: 'application/json', ...lowerKeys(callerHeaders) }
    : { ...callerHeaders };
  let data: string | Uint8Array | null = null;
  if (structured) data = JSON.stringify(body);
  else if (typeof body === 'string' && body !== '') data = body;
  else if (body instanceof Uint8Array && body.length > 0) data = body;

  let answer;
  try {
    answer = await httpFetchAndSend({
      ...settings,
      method,
      url,
      headers: Object.entries(headers),
      data,
      connectTimeout: timeout,
      maxBodyBytes: maxBytes,
      inlineBodyBytes: Math.min(maxBytes, INLINE_BODY_BYTES),
      ...(then && {
        then: {
          method: then.method,
          url: then.url,
          headers: Object.entries(then.headers ?? {}),
          data: then.body ?? null,
          connectTimeout: timeout
        }
      })
    });
  } catch (failure) {
    throw typeof failure === 'string' ? networkError(failure) : failure;
  }
  if (answer.thenError !== undefined) throw networkError(answer.thenError);
  const responseHeaders = headerRecord(answer.headers);
  let bytes: Uint8Array;
  try {
    bytes = NO_BODY.has(answer.status)
      ? new Uint8Array()
      : (inlineBodyBytes(answer) ?? (await readWholeBody(answer.rid, maxBytes)));
  } catch (failure) {
    throw typeof failure === 'string' ? networkError(failure) : failure;
  }
  const response: HttpResponse<T> = {
    // an answer without a body has no data to decode, whatever type it declares
    data: (NO_BODY.has(answer.status)
      ? null
      : decodeBody(bytes, bodyAs ?? bodyKind(responseHeaders['content-type']))) as T,
    status: answer.status,
    headers: responseHeaders
  };
  if (answer.then) response.then = wholeResponse<T>(answer.then, bodyAs);
  if (answer.status >= 400) throw new HttpError(response);
  return response;
}

function headerRecord(headers: [string, string][]): Record<string, string> {
  const record: Record<string, string> = {};
  for (const [name, value] of headers) {
    const key = name.toLowerCase();
    record[key] = key in record ? `${record[key]}, ${value}` : value;
  }
  return record;
}

/** An answer that came with its body whole (a follow-up's), decoded as the first one is. */
function wholeResponse<T>(answer: HttpClientResponse, bodyAs: BodyKind | undefined): HttpResponse<T> {
  const headers = headerRecord(answer.headers);
  const bytes = inlineBodyBytes(answer) ?? new Uint8Array();
  return {
    data: (NO_BODY.has(answer.status) ? null : decodeBody(bytes, bodyAs ?? bodyKind(headers['content-type']))) as T,
    status: answer.status,
    headers
  };
}

// The JSON defaults are lower-case, so the caller's header of the same name must be too to win.
function lowerKeys(headers: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
}

export const http = {
  get: <T = unknown>(url: string, options?: HttpOptions) => request<T>(url, 'GET', undefined, options),
  post: <T = unknown>(url: string, body?: unknown, options?: HttpOptions) => request<T>(url, 'POST', body, options),
  put: <T = unknown>(url: string, body?: unknown, options?: HttpOptions) => request<T>(url, 'PUT', body, options),
  patch: <T = unknown>(url: string, body?: unknown, options?: HttpOptions) => request<T>(url, 'PATCH', body, options),
  del: <T = unknown>(url: string, options?: HttpOptions) => request<T>(url, 'DELETE', undefined, options),
  /** HEAD without caching: true when it completes below 400; never fails. */
  async ping(url: string, { timeout = PING_TIMEOUT_MS }: { timeout?: number } = {}): Promise<boolean> {
    try {
      await request(url, 'HEAD', undefined, { timeout, cache: 'no-store' });
      return true;
    } catch (error) {
      console.debug('PING FAILED |', url, error instanceof Error ? error.message : String(error));
      return false;
    }
  }
};
