// Test support: a stand-in for the shell's HTTP plugin over Node's own HTTP client, for tests
// that talk to a real server (MiniDLNA in a network namespace). It honours the connect time-out,
// follows redirects, hands the body over part by part and can cancel it, as the native plugin does; its error
// texts are libcurl's for the cases the interface tells apart.

import { request, type IncomingMessage } from 'node:http';
import type { HttpClientConfig } from '$shell/plugins';
import type { CommandArgs } from './commandArgs';

export interface NodeHttpPlugin {
  handle(cmd: string, args: CommandArgs): Promise<unknown>;
  /** Method and address of every request sent. */
  sent: string[];
  /** Awaited before each request goes out (a test may stop the server here). */
  beforeSend?: (line: string) => Promise<void>;
}

/**
 * `connectTimeoutFloorMs` raises every connect time-out to at least that much, for tests whose
 * server lives in the test's own process and is not about time-outs: on a busy machine its answer
 * can wait past a short time-out of the code under test while the event loop is held elsewhere.
 */
export function nodeHttpPlugin({ connectTimeoutFloorMs = 0 }: { connectTimeoutFloorMs?: number } = {}): NodeHttpPlugin {
  let nextRid = 1;
  const prepared = new Map<number, HttpClientConfig>();
  const bodies = new Map<number, { response: IncomingMessage; parts: AsyncIterator<Buffer> }>();
  const sent: string[] = [];

  const REDIRECTS = new Set([301, 302, 303, 307, 308]);

  /** Sends the request and follows its redirects (10 by default, none with maxRedirections 0). */
  async function send(config: HttpClientConfig): Promise<IncomingMessage> {
    let current = config;
    for (let left = typeof config.maxRedirections === 'number' ? config.maxRedirections : 10; ; left--) {
      const response = await sendOnce(current);
      const location = response.headers.location;
      if (!REDIRECTS.has(response.statusCode ?? 0) || !location || left <= 0) return response;
      response.resume();
      current = { ...current, url: new URL(location, current.url).toString() };
    }
  }

  async function sendOnce(config: HttpClientConfig): Promise<IncomingMessage> {
    const line = `${config.method} ${config.url}`;
    sent.push(line);
    await self.beforeSend?.(line);
    return new Promise((resolve, reject) => {
      // A connection of its own per request, as the shell's client behaves when a kept connection
      // has gone: Node's shared agent would reuse a socket the test server closed after its 5 s of
      // idle keep-alive, which a busy machine reaches between two requests, and fail the request.
      const req = request(
        config.url,
        { method: config.method, headers: Object.fromEntries(config.headers), agent: false },
        resolve
      );
      const limit =
        typeof config.connectTimeout === 'number' && config.connectTimeout > 0
          ? Math.max(config.connectTimeout, connectTimeoutFloorMs)
          : undefined;
      const timer = limit
        ? setTimeout(() => req.destroy(Object.assign(new Error('timeout'), { code: 'ETIMEDOUT' })), limit)
        : undefined;
      req.on('socket', (socket) => socket.once('connect', () => clearTimeout(timer)));
      req.on('error', (error: NodeJS.ErrnoException) => {
        clearTimeout(timer);
        if (error.code === 'ECONNREFUSED' || error.code === 'ECONNRESET')
          reject(`Failed to connect to ${config.url}: Couldn't connect to server`);
        else if (error.code === 'ETIMEDOUT') reject(`Connection timed out after ${limit} milliseconds`);
        else if (error.code === 'EHOSTUNREACH' || error.code === 'ENETUNREACH') reject('No route to host');
        else reject(error.message);
      });
      req.end(typeof config.data === 'string' ? config.data : undefined);
    });
  }

  async function handle(cmd: string, args: CommandArgs): Promise<unknown> {
    switch (cmd) {
      case 'plugin:http|fetch': {
        const rid = nextRid++;
        prepared.set(rid, args.clientConfig);
        // made and sent in one call: the answer is the send's
        return args.clientConfig.sendNow === true ? handle('plugin:http|fetch_send', { rid }) : rid;
      }
      case 'plugin:http|fetch_send': {
        const config = prepared.get(args.rid)!;
        prepared.delete(args.rid);
        const response = await send(config);
        const headers: [string, string][] = [];
        for (let i = 0; i < response.rawHeaders.length; i += 2)
          headers.push([response.rawHeaders[i], response.rawHeaders[i + 1]]);
        const rid = nextRid++;
        bodies.set(rid, { response, parts: response[Symbol.asyncIterator]() });
        return { status: response.statusCode, statusText: response.statusMessage ?? '', url: config.url, headers, rid };
      }
      case 'plugin:http|fetch_read_body': {
        const body = bodies.get(args.rid);
        if (!body) return new Uint8Array();
        const part = await body.parts.next();
        if (part.done) {
          bodies.delete(args.rid);
          return new Uint8Array();
        }
        return new Uint8Array(part.value);
      }
      case 'plugin:http|fetch_cancel_body':
        bodies.get(args.rid)?.response.destroy();
        bodies.delete(args.rid);
        return null;
    }
    throw `unexpected command ${cmd}`;
  }

  const self: NodeHttpPlugin = { handle, sent };
  return self;
}
