// @vitest-environment happy-dom
// The network search treats what devices answer as data: it reads at most a bounded number of
// descriptions, only at local-network addresses, and gathers a search's failures into one toast.
// Descriptions come from a real HTTP server on loopback, read through the HTTP plugin's Node
// stand-in; the search command is scripted: it hands its answers to the listeners, then ends.
import type { CommandArgs } from '$testing/commandArgs';
import 'fake-indexeddb/auto';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { nodeHttpPlugin } from '$testing/nodeHttpPlugin';
import { stubByteRoute } from '$testing/byteRoute';

type Handler = (event: { event: string; payload: unknown }) => void;

const native = vi.hoisted(() => ({
  listeners: new Map<string, Set<Handler>>(),
  answers: [] as { event: string; payload: unknown }[],
  plugin: undefined as undefined | { handle(cmd: string, args: CommandArgs): Promise<unknown> }
}));

async function answer(cmd: string, args: CommandArgs = {}): Promise<unknown> {
  if (cmd.startsWith('plugin:http|')) return native.plugin!.handle(cmd, args);
  if (cmd !== 'start_ssdp_raw_scan') throw `unexpected command ${cmd}`;
  for (const { event, payload } of native.answers)
    for (const handler of native.listeners.get(event) ?? []) handler({ event, payload });
  return null;
}

vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => answer(cmd, args),
  listen: async (event: string, handler: Handler) => {
    const set = native.listeners.get(event) ?? new Set<Handler>();
    native.listeners.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  }
}));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import { MAX_DEVICES_PER_SEARCH, searchNetwork } from './discovery';
import { toastQueue } from '$shell/toasts.svelte';
import { clearLibraries, listLibraries } from '$library/registry.svelte';

const description = (id: string) =>
  `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>` +
  `<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>` +
  `<friendlyName>Server ${id}</friendlyName><UDN>uuid:${id}</UDN></device></root>`;

let server: Server;
let base: string;
const served: string[] = [];
const http = nodeHttpPlugin();
// No request of these tests leaves loopback: any other address is recorded, then refused.
http.beforeSend = async (line) => {
  if (!line.startsWith(`GET ${base}/`)) throw 'Could not resolve host';
};

beforeAll(async () => {
  native.plugin = http;
  stubByteRoute(answer);
  server = createServer((request, response) => {
    served.push(request.url!);
    const device = /^\/ms\/([\w-]+)\.xml$/.exec(request.url!);
    if (device) response.writeHead(200, { 'content-type': 'text/xml' }).end(description(device[1]));
    else if (request.url === '/not-xml') response.writeHead(200, { 'content-type': 'text/xml' }).end('<root>');
    else response.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}, 60_000);

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

beforeEach(() => {
  native.answers = [];
  served.length = 0;
  http.sent.length = 0;
  toastQueue.clear();
  localStorage.clear();
  clearLibraries();
});

const ssdp = (location: string) => ({
  event: 'ssdp-response',
  payload: JSON.stringify({ location, search_target: 'upnp:rootdevice', server: 'test', usn: '' })
});

describe('network search', () => {
  test('reads at most the cap of descriptions however many devices answer', async () => {
    const locations = Array.from({ length: 120 }, (_, i) => `${base}/ms/d${i}.xml`);
    // Every device answers twice, as devices do for each of their search targets.
    native.answers = [...locations, ...locations].map(ssdp);
    const counts = await searchNetwork();
    expect(served).toHaveLength(MAX_DEVICES_PER_SEARCH);
    expect(new Set(served).size).toBe(MAX_DEVICES_PER_SEARCH);
    expect(counts).toEqual({ libraries: MAX_DEVICES_PER_SEARCH, renderers: 0 });
    expect(listLibraries()).toHaveLength(MAX_DEVICES_PER_SEARCH);
    expect(toastQueue.list).toEqual([]);
  });

  test('reads descriptions only at local-network IP addresses', async () => {
    const port = new URL(base).port;
    const table: [string, boolean][] = [
      [`${base}/ms/loopback.xml`, true],
      [`http://192.168.1.20:${port}/ms/home.xml`, true],
      [`http://10.0.0.7/ms/ten.xml`, true],
      [`http://172.16.0.2/ms/low.xml`, true],
      [`http://172.31.255.9/ms/high.xml`, true],
      [`http://169.254.3.3/ms/link.xml`, true],
      [`http://[fe80::1]/ms/link6.xml`, true],
      [`http://[fd12::1]/ms/ula.xml`, true],
      [`http://172.32.0.1/ms/outside-private.xml`, false],
      [`http://11.0.0.1/ms/public.xml`, false],
      [`http://203.0.113.7:${port}/ms/public.xml`, false],
      [`http://[2001:db8::1]/ms/public6.xml`, false],
      [`http://media.example/ms/name.xml`, false],
      [`http://localhost:${port}/ms/name.xml`, false],
      [`http://user@127.0.0.1:${port}/ms/userinfo.xml`, false],
      [`https://127.0.0.1:${port}/ms/tls.xml`, false],
      [`file:///etc/passwd`, false]
    ];
    native.answers = table.map(([location]) => ssdp(location));
    await searchNetwork();
    const read = table.filter(([, local]) => local).map(([location]) => `GET ${location}`);
    expect(http.sent).toEqual(read);
    expect(served).toEqual(['/ms/loopback.xml']);
    expect(listLibraries().map((l) => l.libraryId)).toEqual(['uuid:loopback']);
  });

  test('the failures of one search make one toast, a clean search none', async () => {
    native.answers = [
      ssdp(`${base}/ms/good.xml`),
      ssdp(`${base}/gone-1.xml`),
      { event: 'ssdp-error', payload: 'Failed to send M-SEARCH multicast packet: no route' },
      ssdp(`${base}/gone-2.xml`),
      ssdp(`${base}/not-xml`),
      { event: 'ssdp-error', payload: 'Failed to send M-SEARCH multicast packet: again' }
    ];
    expect(await searchNetwork()).toEqual({ libraries: 1, renderers: 0 });
    expect(toastQueue.list).toHaveLength(1);
    expect(toastQueue.list[0].message).toMatch(/^SSDP (RESPONSE|ERROR) \| .+ \(and 4 more\)$/);

    native.answers = [ssdp(`${base}/ms/good.xml`)];
    await searchNetwork();
    expect(toastQueue.list).toHaveLength(1);
  });
});
