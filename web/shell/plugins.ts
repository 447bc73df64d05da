// Thin typed wrappers over the shell plugin commands that the interface calls. Every plugin call
// of web/shell goes through here, so the native side has one list of shapes to answer.
import { invoke, type Channel } from '$shell/native';

// Calls that carry raw bytes either way travel as a fetch of Korvel's own origin instead of a
// script message: POST /__ipc/<command key>, the invoke key and the JSON arguments in headers,
// the request bytes as the body (the command sees them as `data`). A bytes answer comes back
// as application/octet-stream, any other answer as JSON, a failure as status 400 with its JSON
// error value.
const BYTE_ROUTE = '/__ipc/';

// A worker made from an inline script has a blob: address, against which the route's path does
// not resolve: such a worker sets Korvel's origin here first.
function byteRoute(): string {
  return ((globalThis as { __korvelOrigin?: string }).__korvelOrigin ?? '') + BYTE_ROUTE;
}

/** The run's invoke key, which a worker is handed to call the byte route itself. */
export function invokeKey(): string {
  const page = globalThis as { __korvelKey?: string; __korvel?: { key?: string } };
  return page.__korvel?.key || page.__korvelKey || '';
}

export async function invokeBytes(
  cmd: string,
  args: Record<string, unknown> = {},
  body?: Uint8Array
): Promise<unknown> {
  const response = await fetch(byteRoute() + encodeURIComponent(cmd), {
    method: 'POST',
    headers: { 'X-Korvel-Key': invokeKey(), 'X-Korvel-Args': encodeURIComponent(JSON.stringify(args)) },
    body: body as BodyInit | undefined
  });
  if ((response.headers.get('content-type') ?? '').startsWith('application/octet-stream'))
    return new Uint8Array(await response.arrayBuffer());
  const value: unknown = await response.json();
  if (!response.ok) throw value;
  return value;
}

/** The folder that relative file paths are resolved against. */
export type BaseDirectory = 'AppLocalData' | 'AppData';

/** The bytes of a byte-route answer. */
export function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  throw new TypeError('expected bytes from the native side');
}

// --- log

export type LogLevel = 1 | 2 | 3 | 4 | 5;

export function writeLog(level: LogLevel, message: string, location?: string): Promise<unknown> {
  return invoke('plugin:log|log', location === undefined ? { level, message } : { level, message, location });
}

// --- path

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory });
}

export function joinPath(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path });
}

// --- file system (paths relative to the base directory, or absolute ones without it)

function fsOptions(baseDir: BaseDirectory | undefined, more: Record<string, unknown> = {}) {
  return baseDir === undefined ? more : { baseDir, ...more };
}

export function mkdir(path: string, baseDir?: BaseDirectory, recursive = true): Promise<unknown> {
  return invoke('plugin:fs|mkdir', { path, options: fsOptions(baseDir, { recursive }) });
}

export async function readFile(path: string, baseDir?: BaseDirectory): Promise<Uint8Array> {
  return asBytes(await invokeBytes('plugin:fs|read_file', { path, options: fsOptions(baseDir) }));
}

/** The whole file as UTF-8 text; text that is not UTF-8 fails. */
export function readTextFile(path: string, baseDir?: BaseDirectory): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path, options: fsOptions(baseDir) });
}

/** Replaces the file with the text whole (written beside it, then renamed over it). */
export function writeTextFile(path: string, data: string, baseDir?: BaseDirectory): Promise<unknown> {
  return invoke('plugin:fs|write_text_file', { path, data, options: fsOptions(baseDir) });
}

export function writeFile(path: string, data: Uint8Array, baseDir?: BaseDirectory): Promise<unknown> {
  return invokeBytes('plugin:fs|write_file', { path, options: fsOptions(baseDir) }, data);
}

export function exists(path: string, baseDir?: BaseDirectory): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path, options: fsOptions(baseDir) });
}

export function remove(path: string, baseDir?: BaseDirectory): Promise<unknown> {
  return invoke('plugin:fs|remove', { path, options: fsOptions(baseDir) });
}

/** Moves `oldPath` onto `newPath` (absolute paths), replacing a file there in one step. */
export function rename(oldPath: string, newPath: string): Promise<unknown> {
  return invoke('plugin:fs|rename', { oldPath, newPath, options: {} });
}

// --- opener

export function openPath(path: string): Promise<unknown> {
  return invoke('plugin:opener|open_path', { path });
}

// --- file download

export interface DownloadProgress {
  progress: number;
  total: number;
}

/**
 * GET `url` into the absolute `filePath`; completes once the file is written. A body past
 * `maxBytes` is stopped there and fails, leaving no file.
 */
export function download(
  id: number,
  url: string,
  filePath: string,
  onProgress: Channel<DownloadProgress>,
  headers: Record<string, string> = {},
  maxBytes?: number
): Promise<unknown> {
  return invoke('plugin:upload|download', { id, url, filePath, headers, onProgress, maxBytes: maxBytes ?? null });
}

// --- HTTP client

export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  /** Text travels inline; bytes travel as the body of the byte route. */
  data: string | Uint8Array | null;
  /** Milliseconds allowed for the connection set-up. */
  connectTimeout: number;
  /** Further settings handed to the client as they are (for example `cache`). */
  [setting: string]: unknown;
}

export interface HttpClientResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  /** The body's id; 0 when the body came whole as `body`. */
  rid: number;
  /** The whole body in base64, when the request set `inlineBodyBytes` and the body kept within it. */
  body?: string;
  /** The answer to the request's `then`, sent once this one answered 2xx whole; its body inline. */
  then?: HttpClientResponse;
  /** Why the request's `then` failed, when it was sent and failed. */
  thenError?: string;
}

/** Prepares a request; the answer is its resource id. */
export async function httpFetch(config: HttpClientConfig): Promise<number> {
  const { data, ...rest } = config;
  if (data instanceof Uint8Array)
    return (await invokeBytes('plugin:http|fetch', { clientConfig: { ...rest, data: null } }, data)) as number;
  return invoke<number>('plugin:http|fetch', { clientConfig: { ...rest, data } });
}

/** Whether this runs in a worker, which script messages do not reach from: it takes the byte route. */
const inWorker = () => {
  const scope = (globalThis as { WorkerGlobalScope?: abstract new () => unknown }).WorkerGlobalScope;
  return scope !== undefined && globalThis instanceof scope;
};

/**
 * Makes and sends a request in one call; the answer is the send's (see httpFetchSend). A worker
 * makes the call through the byte route, which answers the same value.
 */
export async function httpFetchAndSend(config: HttpClientConfig): Promise<HttpClientResponse> {
  if (inWorker() && !(config.data instanceof Uint8Array)) {
    const { data, ...rest } = config;
    return (await invokeBytes('plugin:http|fetch', {
      clientConfig: { ...rest, data: data ?? null, sendNow: true }
    })) as HttpClientResponse;
  }
  return (await httpFetch({ ...config, sendNow: true })) as unknown as HttpClientResponse;
}

/**
 * Sends a prepared request; the answer carries the status, the headers and the body's id, or the
 * whole body when the request's `inlineBodyBytes` allowed it.
 */
export function httpFetchSend(rid: number): Promise<HttpClientResponse> {
  return invoke<HttpClientResponse>('plugin:http|fetch_send', { rid });
}

/** Drops the rest of a body that is no longer wanted (from a worker through the byte route). */
export function httpFetchCancelBody(rid: number): Promise<unknown> {
  if (inWorker()) return invokeBytes('plugin:http|fetch_cancel_body', { rid });
  return invoke('plugin:http|fetch_cancel_body', { rid });
}

/** The bytes of a body that came whole with the send's answer. */
export function inlineBodyBytes(answer: HttpClientResponse): Uint8Array | undefined {
  if (answer.body === undefined) return undefined;
  const text = atob(answer.body);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** The next part of a body; an empty part means the body is finished. */
export async function httpFetchReadBody(rid: number): Promise<Uint8Array> {
  return asBytes(await invokeBytes('plugin:http|fetch_read_body', { rid }));
}

// --- window

export function hideWindow(label = 'main'): Promise<unknown> {
  return invoke('plugin:window|hide', { label });
}

export function closeWindow(label = 'main'): Promise<unknown> {
  return invoke('plugin:window|close', { label });
}

// --- dialogs

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** The chosen path (or paths with `multiple`), or null when the user chose nothing. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

export type DialogKind = 'info' | 'warning' | 'error';

/** A question with Yes and No: true only when the user picks Yes. */
export function askDialog(message: string, { title, kind }: { title?: string; kind?: DialogKind } = {}) {
  return invoke<boolean>('plugin:dialog|message', { message, title, kind, buttons: 'YesNo' });
}

/** A message box; completes when the user closes it. */
export function messageDialog(message: string, { title, kind }: { title?: string; kind?: DialogKind } = {}) {
  return invoke<boolean>('plugin:dialog|message', { message, title, kind, buttons: 'Ok' });
}
