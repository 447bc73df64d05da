// A stand-in for the shell's byte route in tests: the page's fetch of /__ipc/<command> is
// decoded and handed to the same handler that answers the mocked script-message calls.
import { vi } from 'vitest';
import type { CommandArgs } from './commandArgs';

export type CommandHandler = (cmd: string, args: CommandArgs) => Promise<unknown>;

export function stubByteRoute(handler: CommandHandler): void {
  const passThrough = globalThis.fetch;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (!url.startsWith('/__ipc/')) return passThrough(input, init);
    const headers = new Headers(init?.headers);
    const args = JSON.parse(decodeURIComponent(headers.get('X-Korvel-Args') ?? '%7B%7D'));
    if (init?.body) args.data = new Uint8Array(init.body as Uint8Array);
    try {
      const value = await handler(decodeURIComponent(url.slice('/__ipc/'.length)), args);
      if (value instanceof Uint8Array)
        return new Response(value as BodyInit, { headers: { 'content-type': 'application/octet-stream' } });
      return Response.json(value ?? null);
    } catch (failure) {
      return Response.json(failure, { status: 400 });
    }
  });
}
