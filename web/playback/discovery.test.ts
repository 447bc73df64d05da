// @vitest-environment happy-dom
// The network search treats what devices answer as data: it reads at most a bounded number of
// descriptions, only at local-network addresses, each once, and gathers a search's failures into
// one toast. A discovery pass sorts the devices by type and target and keeps the renderer in use.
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
  plugin: undefined as undefined | { handle(cmd: string, args: CommandArgs): Promise<unknown> },
  failSearch: undefined as string | undefined
}));

async function answer(cmd: string, args: CommandArgs = {}): Promise<unknown> {
  if (cmd.startsWith('plugin:http|')) return native.plugin!.handle(cmd, args);
  if (cmd !== 'start_ssdp_raw_scan') throw `unexpected command ${cmd}`;
  for (const { event, payload } of native.answers)
    for (const handler of native.listeners.get(event) ?? []) handler({ event, payload });
  if (native.failSearch) throw native.failSearch;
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
const analytics = vi.hoisted(() => ({ captureError: vi.fn(), captureEvent: vi.fn() }));
vi.mock('$shell/analytics', () => analytics);

import { discoverNetwork } from './discovery';
import { MAX_DEVICES_PER_SEARCH, runSsdpScan, type DiscoveredDevice } from '$library/upnp/ssdpSearch';
import { toastQueue } from '$shell/toasts.svelte';
import { addLibrary, clearLibraries, getLibrary, listLibraries } from '$library/registry.svelte';
import {
  addDiscoveredRenderer,
  rendererRegistry,
  resetRenderers,
  selectRenderer,
  selectedRenderer
} from './renderers.svelte';

const TYPES: Record<string, string> = {
  ms: 'urn:schemas-upnp-org:device:MediaServer:1',
  oh: 'urn:av-openhome-org:device:Source:1',
  mr: 'urn:schemas-upnp-org:device:MediaRenderer:1'
};

const description = (kind: string, id: string) =>
  `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>` +
  `<deviceType>${TYPES[kind]}</deviceType>` +
  `<friendlyName>Device ${id}</friendlyName><manufacturer>Tester</manufacturer><UDN>uuid:${id}</UDN></device></root>`;

/** Every device a search reports, as the pass's callback would see it. */
async function scan(): Promise<DiscoveredDevice[]> {
  const found: DiscoveredDevice[] = [];
  await runSsdpScan((device) => void found.push(device));
  return found;
}

let server: Server;
let base: string;
const served: string[] = [];
// The server below answers from this test's own process; no test here is about the description
// read's short connect time-out, which a busy machine could otherwise pass while the loop is held.
const http = nodeHttpPlugin({ connectTimeoutFloorMs: 60_000 });
// No request of these tests leaves loopback: any other address is recorded, then refused.
http.beforeSend = async (line) => {
  if (!line.startsWith(`GET ${base}/`)) throw 'Could not resolve host';
};

beforeAll(async () => {
  native.plugin = http;
  stubByteRoute(answer);
  server = createServer((request, response) => {
    served.push(request.url!);
    const device = /^\/(ms|oh|mr)\/([\w-]+)\.xml$/.exec(request.url!);
    if (device) response.writeHead(200, { 'content-type': 'text/xml' }).end(description(device[1], device[2]));
    else if (request.url === '/not-xml') response.writeHead(200, { 'content-type': 'text/xml' }).end('<root>');
    else response.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

beforeEach(() => {
  native.answers = [];
  served.length = 0;
  http.sent.length = 0;
  toastQueue.clear();
  localStorage.clear();
  clearLibraries();
  resetRenderers();
  analytics.captureEvent.mockClear();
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
    const found = await scan();
    expect(served).toHaveLength(MAX_DEVICES_PER_SEARCH);
    expect(new Set(served).size).toBe(MAX_DEVICES_PER_SEARCH);
    expect(found).toHaveLength(MAX_DEVICES_PER_SEARCH);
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
    await discoverNetwork();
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
    expect((await scan()).map((d) => d.friendlyName)).toEqual(['Device good']);
    expect(toastQueue.list).toHaveLength(1);
    expect(toastQueue.list[0].message).toMatch(
      /^(A device on the network sent an answer Korvel could not use|The search for devices on the network failed)\. .+ \(\+4\)$/
    );
    expect(toastQueue.list[0].message).not.toMatch(/https?:|SSDP|M-SEARCH/);

    native.answers = [ssdp(`${base}/ms/good.xml`)];
    await scan();
    expect(toastQueue.list).toHaveLength(1);
  });
});

describe('a discovery pass', () => {
  const completed = () =>
    analytics.captureEvent.mock.calls.filter(([name]) => name === 'ssdp_devices_completed').map(([, fields]) => fields);
  const rendererNames = () => rendererRegistry.renderers.map((r) => r.friendlyName);

  test.each([
    ['all', ['uuid:server'], ['Local player', 'Device speaker'], 1, 1],
    ['libraries', ['uuid:server'], ['Local player'], 1, 0],
    ['renderers', [], ['Local player', 'Device speaker'], 0, 1]
  ] as const)(
    'for %s: a media server, an OpenHome source and a MediaRenderer, each answering twice',
    async (target, libraries, renderers, librariesCount, renderersCount) => {
      const devices = ['ms/server', 'oh/speaker', 'mr/tv'].map((path) => ssdp(`${base}/${path}.xml`));
      native.answers = [...devices, ...devices];
      await discoverNetwork(target);
      // each device's description is read once, the second answer left
      expect(served.filter((url) => url === '/ms/server.xml')).toHaveLength(1);
      expect(listLibraries().map((l) => l.libraryId)).toEqual(libraries);
      expect(rendererNames()).toEqual(renderers);
      expect(completed()).toEqual([
        {
          scan_target: target,
          libraries_count: librariesCount,
          renderers_count: renderersCount,
          total_count: librariesCount + renderersCount
        }
      ]);
      if (libraries.length > 0)
        expect(getLibrary('uuid:server')).toMatchObject({
          type: 'dlna',
          enabled: false,
          href: `${base}/ms/server.xml`,
          ip: '127.0.0.1',
          server: 'test',
          friendlyName: 'Device server',
          manufacturer: 'Tester',
          UDN: 'uuid:server'
        });
    }
  );

  test('keeps a known library as it was stored, and the renderer in use selected', async () => {
    addLibrary({ libraryId: 'uuid:server', type: 'dlna', ip: '10.0.0.99', enabled: true });
    const playing = { location: 'http://192.168.5.5:1/oh.xml', friendlyName: 'Playing', deviceType: TYPES.oh };
    addDiscoveredRenderer(playing);
    addDiscoveredRenderer({ location: 'http://192.168.5.6:1/oh.xml', friendlyName: 'Silent', deviceType: TYPES.oh });
    selectRenderer({ rendererHref: playing.location });
    native.answers = [ssdp(`${base}/ms/server.xml`), ssdp(`${base}/oh/speaker.xml`)];
    await discoverNetwork();
    expect(getLibrary('uuid:server')).toMatchObject({ ip: '10.0.0.99', enabled: true });
    expect(rendererNames()).toEqual(['Local player', 'Playing', 'Device speaker']);
    expect(selectedRenderer()?.href).toBe(playing.location);
    expect(rendererRegistry.userSelectedRendererHref).toBe(playing.location);
  });

  test('a failing search fails the pass, sends no completion and leaves no listener', async () => {
    native.failSearch = 'Failed to send M-SEARCH multicast packet: no route';
    await expect(discoverNetwork()).rejects.toBe('Failed to send M-SEARCH multicast packet: no route');
    expect(completed()).toEqual([]);
    native.failSearch = undefined;
    expect([...native.listeners.values()].every((set) => set.size === 0)).toBe(true);
  });
});
