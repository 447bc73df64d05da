// The file-system, HTTP and download plugins as the page reaches them: JSON calls through the
// script bridge, bytes through the byte route (a fetch of korvel://localhost/__ipc/<command>).
import { mkdirSync, readFileSync, existsSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay } from './harness';

let profile: Profile;
let s: Session;
let server: Server;
let base: string;

const big = Buffer.alloc(2 * 1024 * 1024, 0).map((_, i) => i % 251);

beforeAll(async () => {
  server = createServer((req, res) => {
    if (req.url === '/hello') {
      res.writeHead(200, { 'content-type': 'application/json', 'x-peer': 'node' });
      res.end(JSON.stringify({ method: req.method, hello: 'world' }));
    } else if (req.url === '/big') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': big.length });
      res.end(big);
    } else if (req.url === '/cut') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': 1_000_000 });
      res.write(big.subarray(0, 100_000), () => setTimeout(() => res.destroy(), 50));
    } else {
      res.writeHead(404).end('missing');
    }
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  profile = new Profile();
  s = await Session.start(profile);
});
afterAll(async () => {
  await s?.close();
  profile?.remove();
  server?.close();
  stopDisplay();
});

interface ByteAnswer {
  status: number;
  type: string;
  bytes: number[];
  text: string;
}

/** One call through the byte route, from the page; `body` is a list of byte values to send raw. */
function bytesCall(cmd: string, args: Record<string, unknown>, body?: number[]): Promise<ByteAnswer> {
  return s.executeAsync<ByteAnswer>(
    `const [cmd, args, body, done] = arguments;
     fetch('korvel://localhost/__ipc/' + encodeURIComponent(cmd), {
       method: 'POST',
       headers: { 'X-Korvel-Key': window.__korvelKey, 'X-Korvel-Args': encodeURIComponent(JSON.stringify(args)) },
       body: body ? new Uint8Array(body) : undefined
     }).then(async (r) => {
       const bytes = new Uint8Array(await r.arrayBuffer());
       done({ status: r.status, type: r.headers.get('content-type'), bytes: Array.from(bytes),
              text: new TextDecoder().decode(bytes) });
     }, (e) => done({ status: 0, type: '', bytes: [], text: String(e) }));`,
    cmd,
    args,
    body ?? null
  );
}

const local = (path: string, more: Record<string, unknown> = {}) => ({
  path,
  options: { baseDir: 'AppLocalData', ...more }
});

describe('file system', () => {
  test('bytes written and read through the page are the file bytes, inside the scope only', async () => {
    const bytes = Array.from({ length: 70_000 }, (_, i) => (i * 7) % 256);
    expect(await s.invoke('plugin:fs|mkdir', local('covers', { recursive: true }))).toEqual({ ok: true, value: null });
    const written = await bytesCall('plugin:fs|write_file', local('covers/album-cover.jpg'), bytes);
    expect(written.status).toBe(200);
    expect([...readFileSync(join(profile.localData, 'covers/album-cover.jpg'))]).toEqual(bytes);

    const read = await bytesCall('plugin:fs|read_file', local('covers/album-cover.jpg'));
    expect(read.status).toBe(200);
    expect(read.type).toBe('application/octet-stream');
    expect(read.bytes).toEqual(bytes);

    // A part of the file, as tag reading asks for it.
    const opened = (await s.invoke('plugin:fs|open', local('covers/album-cover.jpg'))).value as {
      rid: number;
      size: number;
    };
    expect(opened.size).toBe(bytes.length);
    const part = await bytesCall('plugin:fs|read_file', { rid: opened.rid, offset: 69_990, length: 64 });
    expect(part.bytes).toEqual(bytes.slice(69_990));
    expect(await s.invoke('plugin:resources|close', { rid: opened.rid })).toEqual({ ok: true, value: null });

    // The roaming folder lies outside the scope: refused through either route, nothing written.
    mkdirSync(profile.configDir, { recursive: true });
    writeFileSync(join(profile.configDir, 'private.json'), '{}');
    const outside = await bytesCall('plugin:fs|read_file', { path: join(profile.configDir, 'private.json') });
    expect(outside.status).toBe(400);
    expect(JSON.parse(outside.text)).toBe(`forbidden path: ${join(profile.configDir, 'private.json')}`);
    const escape = await s.invoke('plugin:fs|write_text_file', {
      ...local('../../../.config/org.korvel/x.json'),
      data: 'x'
    });
    expect(escape.ok).toBe(false);
    expect(String(escape.error)).toMatch(/^forbidden path: /);
    expect(existsSync(join(profile.configDir, 'x.json'))).toBe(false);
  });

  test('allow_folder opens a folder library for reading', async () => {
    const music = join(profile.home, 'music');
    mkdirSync(music, { recursive: true });
    writeFileSync(join(music, 'a.flac'), 'fLaC');
    const path = join(music, 'a.flac');
    expect((await bytesCall('plugin:fs|read_file', { path })).status).toBe(400);
    expect(await s.invoke('allow_folder', { path: music })).toMatchObject({ ok: true });
    expect((await bytesCall('plugin:fs|read_file', { path })).text).toBe('fLaC');
    expect(await s.invoke('plugin:fs|exists', { path })).toEqual({ ok: true, value: true });
  });
});

describe('HTTP client', () => {
  test('a fetch from the page reaches the local server and reads the body to its end', async () => {
    const rid = await s.invoke('plugin:http|fetch', {
      clientConfig: {
        method: 'GET',
        url: `${base}/hello`,
        headers: [['accept', 'application/json']],
        data: null,
        connectTimeout: 2000
      }
    });
    expect(rid.ok).toBe(true);
    const head = (await s.invoke('plugin:http|fetch_send', { rid: rid.value })).value as {
      status: number;
      headers: [string, string][];
      rid: number;
    };
    expect(head.status).toBe(200);
    expect(head.headers).toContainEqual(['x-peer', 'node']);
    let body = '';
    for (;;) {
      const part = await bytesCall('plugin:http|fetch_read_body', { rid: head.rid });
      expect(part.status).toBe(200);
      if (part.bytes.length === 0) break;
      body += part.text;
    }
    expect(JSON.parse(body)).toEqual({ method: 'GET', hello: 'world' });
  });

  test('other schemes and the denied address are refused', async () => {
    for (const url of ['file:///etc/passwd', 'https://denied.example.com/x']) {
      const answer = await s.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [] } });
      expect(answer.ok).toBe(false);
      expect(String(answer.error)).toContain('not allowed');
    }
  });
});

describe('download', () => {
  async function download(url: string, filePath: string) {
    return s.executeAsync<{
      answer: { ok: boolean; value?: unknown; error?: unknown };
      progress: { progressTotal: number; total: number }[];
    }>(
      `const [url, filePath, done] = arguments;
       const b = window.__korvel ?? (window.__korvel = { nextId: 1, listeners: new Map(), channels: new Map(),
         emit() {}, deliver(id, m) { this.channels.get(id)?.(m); } });
       const id = b.nextId++;
       const progress = [];
       b.channels.set(id, (m) => progress.push(m));
       window.webkit.messageHandlers.korvel
         .postMessage({ cmd: 'plugin:upload|download', key: window.__korvelKey,
                        args: { id: 42, url, filePath, headers: {}, onProgress: '__CHANNEL__:' + id } })
         .then((answer) => done({ answer, progress }), (e) => done({ answer: { ok: false, error: String(e) }, progress }));`,
      url,
      filePath
    );
  }

  test('a download reports progress and leaves the complete file', async () => {
    mkdirSync(join(profile.localData, 'tracks'), { recursive: true });
    const file = join(profile.localData, 'tracks', 'track-1');
    const { answer, progress } = await download(`${base}/big`, file);
    expect(answer).toEqual({ ok: true, value: null });
    expect(progress.length).toBeGreaterThan(0);
    expect(progress.at(-1)).toMatchObject({ progressTotal: big.length, total: big.length });
    expect(readFileSync(file).equals(big)).toBe(true);
  });

  test('an interrupted or refused download leaves no file', async () => {
    const tracks = join(profile.localData, 'tracks');
    const cut = await download(`${base}/cut`, join(tracks, 'track-cut'));
    expect(cut.answer.ok).toBe(false);
    const missing = await download(`${base}/nothing`, join(tracks, 'track-404'));
    expect(missing.answer).toMatchObject({ ok: false });
    expect(String(missing.answer.error)).toContain('HTTP 404');
    expect(readdirSync(tracks).sort()).toEqual(['track-1']);
    const outside = await download(`${base}/big`, join(profile.configDir, 'stolen'));
    expect(String(outside.answer.error)).toMatch(/^forbidden path: /);
  });
});
