// The page's one way to native code: commands, events and streaming channels.
// JSON calls travel as WebKit script messages with reply; the native side answers on the GTK main
// thread. Events and channel messages arrive through window.__korvel.

export type UnlistenFn = () => void;
export interface NativeEvent<T> {
  event: string;
  payload: T;
}

interface Bridge {
  key: string;
  nextId: number;
  channels: Map<number, (message: unknown) => void>;
  listeners: Map<string, Map<number, (event: NativeEvent<unknown>) => void>>;
  deliver(channel: number, message: unknown): void;
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __korvel?: Bridge;
    webkit?: { messageHandlers?: Record<string, { postMessage(m: unknown): Promise<unknown> }> };
  }
}

function bridge(): Bridge {
  const w = globalThis as unknown as Window;
  if (!w.__korvel) {
    w.__korvel = {
      key: (w as unknown as { __korvelKey?: string }).__korvelKey ?? '',
      nextId: 1,
      channels: new Map(),
      listeners: new Map(),
      deliver(channel, message) {
        this.channels.get(channel)?.(message);
      },
      emit(event, payload) {
        for (const fn of this.listeners.get(event)?.values() ?? []) fn({ event, payload });
      }
    };
  }
  return w.__korvel;
}

/** A streaming channel passed as a command argument; messages arrive in order before the reply. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};
  constructor(onmessage?: (message: T) => void) {
    const b = bridge();
    this.id = b.nextId++;
    if (onmessage) this.onmessage = onmessage;
    b.channels.set(this.id, (m) => this.onmessage(m as T));
  }
  close(): void {
    bridge().channels.delete(this.id);
  }
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** Calls a native command (or a plugin command "plugin:name|command"); rejects with its error value. */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = (globalThis as unknown as Window).webkit?.messageHandlers?.korvel;
  if (!handler) throw new Error('native bridge unavailable');
  const reply = (await handler.postMessage({ cmd, key: bridge().key, args: JSON.parse(JSON.stringify(args)) })) as
    { ok: true; value: T } | { ok: false; error: unknown };
  if (reply && reply.ok) return reply.value;
  throw reply ? reply.error : new Error(`Command ${cmd} failed`);
}

/** Listens to a native event; the returned function stops listening. */
export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  const b = bridge();
  const id = b.nextId++;
  let map = b.listeners.get(event);
  if (!map) b.listeners.set(event, (map = new Map()));
  map.set(id, handler as (e: NativeEvent<unknown>) => void);
  return () => unlisten(event, id);
}

export function unlisten(event: string, id: number): void {
  bridge().listeners.get(event)?.delete(id);
}

/** Sends an event to native listeners and to the page's own. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  bridge().emit(event, payload);
}
