// The HTTP helper against a local server, through the stand-in for the shell's HTTP plugin that
// drives the curl program: the same libcurl, so its error texts are the ones Linux produces.
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { stubByteRoute } from '$testing/byteRoute';
import { curlHttpPlugin } from '$testing/curlHttpPlugin';

const native = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('$shell/native', () => native);

import {
  AnswerTooLargeError,
  ANSWER_CAPS,
  bodyKind,
  http,
  HttpError,
  INLINE_BODY_BYTES,
  networkErrorCode,
  readWholeBody,
  type NetworkError
} from './http';

const MIB = 1024 * 1024;

const scratch = mkdtempSync(join(tmpdir(), 'korvel-http-'));
let server: Server;
let base = '';
const received: { method: string; headers: Record<string, unknown>; body: string }[] = [];

const routes: Record<string, (res: import('node:http').ServerResponse) => void> = {
  '/json': (res) => res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' }).end('{"a":1}'),
  '/problem-json': (res) => res.writeHead(200, { 'Content-Type': 'application/problem+json' }).end('[1,2]'),
  '/xml': (res) => res.writeHead(200, { 'Content-Type': 'text/xml; charset="utf-8"' }).end('<a>1</a>'),
  '/svg': (res) => res.writeHead(200, { 'Content-Type': 'image/svg+xml' }).end('<svg/>'),
  '/untyped': (res) => res.writeHead(200).end('plain words'),
  '/png': (res) => res.writeHead(200, { 'Content-Type': 'image/png' }).end(Buffer.from([0x89, 0x50, 0x4e, 0x47])),
  '/html': (res) => res.writeHead(200, { 'Content-Type': 'text/html' }).end('<p>hi</p>'),
  '/broken-json': (res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{nope'),
  '/404': (res) => res.writeHead(404, { 'Content-Type': 'text/plain' }).end('no such thing'),
  '/500-json': (res) => res.writeHead(500, { 'Content-Type': 'application/json' }).end('{"error":"down"}'),
  '/399': (res) => res.writeHead(399).end(),
  '/204-json': (res) => res.writeHead(204, { 'Content-Type': 'application/json' }).end(),
  '/echo': (res) => res.writeHead(200, { 'Content-Type': 'text/plain' }).end('ok'),
  // 3 MiB of JSON text, and 64 MiB of it packed into about 64 KiB of gzip
  '/big-json': (res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(`"${'a'.repeat(3 * MIB - 2)}"`),
  '/gzip-bomb': (res) =>
    res
      .writeHead(200, { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip' })
      .end(gzipSync(Buffer.alloc(64 * MIB, 0x20), { level: 9 }))
};

function freeClosedPort(): Promise<number> {
  return new Promise((done) => {
    const s = createTcpServer().listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => done(port));
    });
  });
}

const plugin = curlHttpPlugin(scratch);
const { prepared, bodies, cancelled, readFailures } = plugin;
const shellHttp = plugin.handle;
native.invoke.mockImplementation(shellHttp);
stubByteRoute(shellHttp);

beforeAll(async () => {
  server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      received.push({ method: req.method!, headers: req.headers, body: Buffer.concat(chunks).toString() });
      (routes[req.url!] ?? ((r) => r.writeHead(418).end()))(res);
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
});

afterAll(() => {
  server.close();
  rmSync(scratch, { recursive: true, force: true });
});

describe('http against a local server', () => {
  test.each([
    ['/json', { a: 1 }],
    ['/problem-json', [1, 2]],
    ['/xml', '<a>1</a>'],
    ['/svg', '<svg/>'],
    ['/untyped', 'plain words'],
    ['/png', new Uint8Array([0x89, 0x50, 0x4e, 0x47])],
    ['/399', '']
  ])('GET %s reads the body by its content type', async (path, data) => {
    const r = await http.get(`${base}${path}`);
    expect(r.data).toEqual(data);
  });

  test('an answer within the inline size comes with one call to the shell; a larger one is read in parts', async () => {
    native.invoke.mockClear();
    expect((await http.post(`${base}/xml`, '<envelope/>')).data).toBe('<a>1</a>');
    expect(native.invoke.mock.calls.map(([cmd]) => cmd)).toEqual(['plugin:http|fetch']);
    expect([...prepared.values()].at(-1)).toMatchObject({ sendNow: true, inlineBodyBytes: INLINE_BODY_BYTES });
    // a cap below the inline size bounds it
    await http.get(`${base}/xml`, { maxBytes: 1000 });
    expect([...prepared.values()].at(-1)!.inlineBodyBytes).toBe(1000);

    native.invoke.mockClear();
    expect((await http.get<string>(`${base}/big-json`)).data).toHaveLength(3 * MIB - 2);
    const sent = await native.invoke.mock.results[0].value;
    expect(sent.body).toBeUndefined();
    expect(bodies.get(sent.rid)).toEqual([]); // both parts read
  });

  test('404 is an HttpError whose response holds the status and the read body', async () => {
    const failure = await http.get(`${base}/404`).catch((e) => e);
    expect(failure).toBeInstanceOf(HttpError);
    expect(failure.name).toBe('HttpError');
    expect(failure.message).toBe('HTTP 404');
    expect(failure.response).toMatchObject({ status: 404, data: 'no such thing' });
    const server500 = await http.get(`${base}/500-json`).catch((e) => e);
    expect(server500.response.data).toEqual({ error: 'down' });
  });

  test('a JSON body that does not parse fails with the parse error', async () => {
    await expect(http.get(`${base}/broken-json`)).rejects.toBeInstanceOf(SyntaxError);
  });

  test('a 204 answer has no data to decode, whatever type it declares', async () => {
    expect((await http.del(`${base}/204-json`)).data).toBeNull();
  });

  test('record bodies go as JSON with JSON headers; text bodies go unchanged with the caller headers only', async () => {
    received.length = 0;
    await http.post(`${base}/echo`, { x: [1] }, { headers: { Accept: 'text/xml', 'X-Extra': 'y' } });
    await http.put(`${base}/echo`, '<Envelope/>', { headers: { SOAPAction: '"urn:x#Play"' } });
    await http.patch(`${base}/echo`, [1, 2]);
    const [post, put, patch] = received;
    expect(post).toMatchObject({ method: 'POST', body: '{"x":[1]}' });
    expect(post.headers).toMatchObject({ 'content-type': 'application/json', accept: 'text/xml', 'x-extra': 'y' });
    expect(put).toMatchObject({ method: 'PUT', body: '<Envelope/>' });
    expect(put.headers['content-type']).not.toBe('application/json');
    expect(put.headers.soapaction).toBe('"urn:x#Play"');
    expect(patch.body).toBe('[1,2]');
    const config = [...prepared.values()].at(-1)!;
    expect(config.connectTimeout).toBe(10_000);
  });

  test('a refused connection is a network error with its code', async () => {
    const port = await freeClosedPort();
    const failure: NetworkError = await http.get(`http://127.0.0.1:${port}/`, { timeout: 500 }).catch((e) => e);
    expect(failure.message).toContain("Couldn't connect to server");
    expect(failure.code).toBe('ECONNREFUSED');
  });

  test('ping: HEAD without caching, true below 400, false on failure with a debug line', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    try {
      expect(await http.ping(`${base}/html`)).toBe(true);
      expect(await http.ping(`${base}/untyped`)).toBe(true);
      const config = [...prepared.values()].at(-1)!;
      expect(config).toMatchObject({ method: 'HEAD', connectTimeout: 2000, cache: 'no-store' });
      // a HEAD answer typed JSON has an empty body, which does not parse
      expect(await http.ping(`${base}/json`)).toBe(false);
      expect(await http.ping(`${base}/404`)).toBe(false);
      expect(await http.ping(`http://127.0.0.1:${await freeClosedPort()}/`, { timeout: 1000 })).toBe(false);
      expect(debug).toHaveBeenCalledWith('PING FAILED |', `${base}/404`, 'HTTP 404');
      expect(debug).toHaveBeenCalledTimes(3);
    } finally {
      debug.mockRestore();
    }
  });
});

describe('answers past their byte cap', () => {
  test('every request names a cap for the native client; a body past it fails and is dropped', async () => {
    expect((await http.get<string>(`${base}/big-json`)).data).toHaveLength(3 * MIB - 2);
    expect([...prepared.values()].at(-1)!.maxBodyBytes).toBe(ANSWER_CAPS.METADATA);
    cancelled.length = 0;
    const failure = await http.get(`${base}/big-json`, { maxBytes: 2 * MIB }).catch((e) => e);
    expect(failure).toBeInstanceOf(AnswerTooLargeError);
    expect(failure.message).toBe('The answer is larger than 2 MiB: it was not read');
    expect(cancelled).toHaveLength(1);
    expect(bodies.has(cancelled[0])).toBe(false);
  });

  test('a compressed answer counts by its unpacked size', async () => {
    const failure = await http.get(`${base}/gzip-bomb`).catch((e) => e);
    expect(failure).toBeInstanceOf(AnswerTooLargeError);
    expect(failure.maxBytes).toBe(ANSWER_CAPS.METADATA);
  });

  test("the native client's refusal at the cap reads as the same error", async () => {
    const rid = plugin.nextRid();
    readFailures.set(rid, 'error reading the body of http://h/: the answer is larger than 1048576 bytes');
    await expect(readWholeBody(rid, MIB)).rejects.toThrow(new AnswerTooLargeError(MIB));
  });

  test('the caps by kind', () => {
    expect(ANSWER_CAPS).toEqual({ METADATA: 8 * MIB, LYRICS: MIB, IMAGE: 20 * MIB, PEER_DOCUMENT: 128 * MIB });
  });
});

describe('network error codes', () => {
  test.each([
    [
      "error sending request for url (http://127.0.0.1:9/): connection refused: Couldn't connect to server",
      'ECONNREFUSED'
    ],
    [
      'error sending request for url (http://10.1.1.1/): connection timed out: Connection timed out after 1001 milliseconds',
      'ETIMEDOUT'
    ],
    [
      'error sending request for url (http://x.invalid/): dns error: the host name could not be resolved: Could not resolve host: x.invalid',
      'ENOTFOUND'
    ],
    ['error sending request for url (http://10.9.9.9/): host unreachable: Failed to connect', 'ENETUNREACH'],
    ['error sending request: Connection Refused', 'ECONNREFUSED'],
    ['tcp connect error: os error 61', 'ECONNREFUSED'],
    ['No connection could be made', 'ECONNREFUSED'],
    ["Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", 'ECONNREFUSED'],
    ['Connection timed out after 1001 milliseconds', 'ETIMEDOUT'],
    ['request canceled while waiting', 'ETIMEDOUT'],
    ['Timeout was reached', 'ETIMEDOUT'],
    ['dns error: failed to lookup', 'ENOTFOUND'],
    ['Could not resolve host: nonexistent.invalid', 'ENOTFOUND'],
    ['Network is unreachable', 'ENETUNREACH'],
    ['No route to host', 'ENETUNREACH'],
    ['invalid args `url` for command `fetch`: bad', 'REQUEST_CONFIGURATION_WRONG'],
    ['Request cancelled', 'AbortError'],
    ['request cancelled', 'AbortError'],
    ['something else entirely', 'GENERIC_NETWORK_ERROR']
  ])('%s → %s', (text, code) => {
    expect(networkErrorCode(text)).toBe(code);
  });

  test.each([
    [undefined, 'text'],
    ['application/vnd.api+json', 'json'],
    ['application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'bytes'],
    ['TEXT/CSV', 'text'],
    ['application/soap+xml; charset=utf-8', 'text'],
    ['application/octet-stream', 'bytes'],
    ['audio/flac', 'bytes']
  ])('content type %s reads as %s', (type, kind) => {
    expect(bodyKind(type)).toBe(kind);
  });
});
