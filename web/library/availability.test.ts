// @vitest-environment happy-dom
// The availability rules over a stand-in of the native side: folders that exist, SMB answers
// by host, media servers that answer by address, and a proxy that knows some libraries. The
// real peers are exercised by the end-to-end tests.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type SmbAnswer = { status: string; code: string | null; access: string | null };

const peers = vi.hoisted(() => ({
  folders: new Set<string>(),
  mediaServers: new Map<string, number>(),
  // an answer, or one still on its way
  smb: new Map<string, SmbAnswer | Promise<SmbAnswer>>(),
  proxy: 'up' as 'up' | 'down' | 'not-json',
  proxyKnows: new Set<string>(),
  calls: [] as string[]
}));

vi.mock('$shell/native', () => ({
  listen: vi.fn(async () => () => {}),
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === 'plugin:fs|exists') {
      if (String(args.path).startsWith('/outside')) throw 'forbidden path: /outside';
      return peers.folders.has(args.path as string);
    }
    if (cmd === 'check_smb_connectivity') {
      peers.calls.push(`smb ${args.host} ${args.username}/${args.password}`);
      if (args.host === 'silent') return new Promise(() => {});
      const answer = peers.smb.get(args.host as string);
      if (!answer) throw 'command failed';
      return answer;
    }
    if (cmd.startsWith('plugin:secret|')) return null;
    throw new Error(`unexpected command ${cmd}`);
  })
}));

vi.mock('$shell/http', async (importActual) => {
  const actual = await importActual<typeof import('$shell/http')>();
  return {
    ...actual,
    http: {
      ping: vi.fn(async (url: string, { timeout }: { timeout: number }) => {
        peers.calls.push(`ping ${url} ${timeout}`);
        const status = peers.mediaServers.get(new URL(url).hostname);
        if (status === 0) return new Promise(() => {});
        return status !== undefined && status < 400;
      }),
      get: vi.fn(async (url: string) => {
        peers.calls.push(`get ${url}`);
        if (peers.proxy === 'down') throw Object.assign(new Error('connection refused'), { code: 'ECONNREFUSED' });
        if (peers.proxy === 'not-json') return { status: 200, data: '<html>', headers: {} };
        const libraryId = url.split('/').pop()!;
        const known = peers.proxyKnows.has(libraryId);
        return {
          status: 200,
          data: known ? { status: 'ok', library_id: libraryId } : { status: 'unknown', library_id: libraryId },
          headers: {}
        };
      })
    }
  };
});

import { addLibrary, clearLibraries, getLibrary, updateLibrary, type NewLibrary } from './registry.svelte';
import { connectivity } from '$shell/connectivity.svelte';
import {
  checkAllLibraries,
  checkLibrary,
  isLibraryAvailable,
  isLibraryReachable,
  startLibraryConnectivityLoop
} from './availability.svelte';

const OK_USER = { status: 'ok', code: null, access: 'authenticated' };
const OK_GUEST = { status: 'ok', code: null, access: 'anonymous' };
const GUEST_REFUSED = { status: 'ok', code: null, access: 'credentials_required' };
const LOGON_REFUSED = { status: 'error', code: 'credentials_required', access: null };
const DOWN = { status: 'error', code: 'network_unreachable', access: null };

function flags(libraryId: string) {
  const { lanAvailable, tailscaleAvailable, proxyAvailable, pathAvailable } = getLibrary(libraryId);
  return Object.fromEntries(
    Object.entries({ lanAvailable, tailscaleAvailable, proxyAvailable, pathAvailable }).filter(
      ([, v]) => v !== undefined
    )
  );
}

function add(fields: NewLibrary) {
  return addLibrary({ enabled: true, friendlyName: String(fields.libraryId), ...fields }).library;
}

beforeEach(() => {
  clearLibraries();
  peers.folders.clear();
  peers.mediaServers.clear();
  peers.smb.clear();
  peers.proxyKnows.clear();
  peers.proxy = 'up';
  peers.calls.length = 0;
  connectivity.override = undefined;
});
afterEach(() => vi.useRealTimers());

describe('checks by library type', () => {
  it.each([
    [
      'media server on both addresses',
      { type: 'dlna', ip: '10.0.0.2', tailscaleIp: '100.64.0.2' },
      { lanAvailable: true, tailscaleAvailable: true }
    ],
    [
      'media server answering 404 on its LAN address',
      { type: 'dlna', ip: '10.0.0.4', tailscaleIp: '100.64.0.2' },
      { lanAvailable: false, tailscaleAvailable: true }
    ],
    ['media server without any address', { type: 'dlna' }, { lanAvailable: false, tailscaleAvailable: false }],
    ['folder that exists', { type: 'filesystem', rootPath: '/music' }, { pathAvailable: true }],
    ['folder that is gone', { type: 'filesystem', rootPath: '/gone' }, { pathAvailable: false }],
    [
      'share with its user',
      { type: 'smb', host: 'nas', share: 'm', username: 'u', password: 'p' },
      { proxyAvailable: true, lanAvailable: true, tailscaleAvailable: false }
    ],
    [
      'guest share',
      { type: 'smb', host: 'guest', share: 'm' },
      { proxyAvailable: true, lanAvailable: true, tailscaleAvailable: false }
    ],
    [
      'share that wants a user, given none',
      { type: 'smb', host: 'closed', share: 'm' },
      { proxyAvailable: true, lanAvailable: false, tailscaleAvailable: false }
    ],
    [
      'share down on the LAN, up on Tailscale',
      { type: 'smb', host: 'down', tailscaleIp: 'nas', share: 'm', username: 'u' },
      { proxyAvailable: true, lanAvailable: false, tailscaleAvailable: true }
    ],
    [
      'share the proxy does not know',
      { libraryId: 'stranger', type: 'smb', host: 'nas', share: 'm', username: 'u' },
      { proxyAvailable: false, lanAvailable: true, tailscaleAvailable: false }
    ]
  ] as const)('%s', async (_name, fields, expected) => {
    peers.mediaServers.set('10.0.0.2', 200).set('10.0.0.4', 404).set('100.64.0.2', 200);
    peers.folders.add('/music');
    peers.smb.set('nas', OK_USER).set('guest', OK_GUEST).set('closed', GUEST_REFUSED).set('down', DOWN);
    peers.proxyKnows.add('lib');
    const library = add({ libraryId: 'lib', ...fields });
    await checkLibrary(library);
    expect(flags(library.libraryId)).toEqual(expected);
  });

  it('probes in order with the fixed port and time-outs, and never asks for a missing second address', async () => {
    const dlna = add({ libraryId: 'd', type: 'dlna', ip: '10.0.0.2' });
    const smb = add({ libraryId: 's', type: 'smb', host: 'nas', share: 'm', username: 'u', password: 'p' });
    peers.smb.set('nas', OK_USER);
    await checkLibrary(dlna);
    await checkLibrary(smb);
    expect(peers.calls).toEqual(['ping http://10.0.0.2:8200 1000', 'get http://localhost:41236/smb/s', 'smb nas u/p']);
  });

  it.each([
    ['the proxy is down', () => (peers.proxy = 'down'), 'connection refused'],
    ['the proxy answers no JSON', () => (peers.proxy = 'not-json'), /JSON/],
    ['the connectivity command fails as a call', () => peers.smb.delete('nas'), 'command failed']
  ])('an SMB check fails and keeps every flag when %s', async (_name, breakIt, error) => {
    const library = add({
      libraryId: 's',
      type: 'smb',
      host: 'nas',
      share: 'm',
      lanAvailable: true,
      proxyAvailable: true,
      tailscaleAvailable: false
    });
    peers.smb.set('nas', OK_GUEST);
    breakIt();
    await expect(checkLibrary(library)).rejects.toThrow(error);
    expect(flags('s')).toEqual({ lanAvailable: true, proxyAvailable: true, tailscaleAvailable: false });
  });

  it('a run checks enabled libraries only and goes on past a failing one', async () => {
    add({ libraryId: 'outside', type: 'filesystem', rootPath: '/outside/x', pathAvailable: true });
    add({ libraryId: 'off', type: 'filesystem', rootPath: '/music', enabled: false, pathAvailable: false });
    add({ libraryId: 'on', type: 'filesystem', rootPath: '/music' });
    peers.folders.add('/music');
    await checkAllLibraries();
    expect([flags('outside'), flags('off'), flags('on')]).toEqual([
      { pathAvailable: true },
      { pathAvailable: false },
      { pathAvailable: true }
    ]);
    expect(isLibraryAvailable('off')).toBe(false);
    expect(isLibraryReachable('off')).toBe(false);
  });
});

describe('silent servers', () => {
  it('a probe without an answer counts as none, so the run goes on', async () => {
    vi.useFakeTimers();
    peers.mediaServers.set('10.0.0.9', 0);
    add({ libraryId: 'd', type: 'dlna', ip: '10.0.0.9' });
    add({ libraryId: 's', type: 'smb', host: 'silent', share: 'm', tailscaleIp: 'silent' });
    peers.proxyKnows.add('s');
    let done = false;
    void checkAllLibraries().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(1000 + 5000 - 1);
    expect(getLibrary('d').lanAvailable).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1 + 15000 + 15000);
    expect(done).toBe(true);
    expect([flags('d'), flags('s')]).toEqual([
      { lanAvailable: false, tailscaleAvailable: false },
      { proxyAvailable: true, lanAvailable: false, tailscaleAvailable: false }
    ]);
  });
});

describe('refused credentials', () => {
  it('are not tried again until the connection details change', async () => {
    const library = add({
      libraryId: 's',
      type: 'smb',
      host: 'nas',
      share: 'm',
      username: 'u',
      password: 'wrong',
      tailscaleIp: 'ts'
    });
    peers.proxyKnows.add('s');
    peers.smb.set('nas', LOGON_REFUSED).set('ts', LOGON_REFUSED);
    await checkLibrary(library);
    await checkLibrary(library);
    await checkLibrary(library);
    expect(peers.calls.filter((call) => call.startsWith('smb'))).toEqual(['smb nas u/wrong']);
    expect(flags('s')).toEqual({ proxyAvailable: true, lanAvailable: false, tailscaleAvailable: false });

    updateLibrary('s', { password: 'right' });
    peers.smb.set('nas', OK_USER);
    await checkLibrary(getLibrary('s'));
    expect(peers.calls.filter((call) => call.startsWith('smb')).slice(1)).toEqual([
      'smb nas u/right',
      'smb ts u/right'
    ]);
    expect(flags('s').lanAvailable).toBe(true);
  });

  it('a refusal holds only for the credentials it was sent: a password typed meanwhile is tried next run', async () => {
    add({ libraryId: 's', type: 'smb', host: 'nas', share: 'm', username: 'u' });
    peers.proxyKnows.add('s');
    let refuse = () => {};
    peers.smb.set('nas', new Promise<SmbAnswer>((resolve) => (refuse = () => resolve(LOGON_REFUSED))));
    const first = checkLibrary(getLibrary('s'));
    await vi.waitFor(() => expect(peers.calls).toContain('smb nas u/'));
    updateLibrary('s', { password: 'right' });
    peers.smb.set('nas', OK_USER);
    refuse();
    await first;
    await checkLibrary(getLibrary('s'));
    expect(peers.calls.filter((call) => call.startsWith('smb'))).toEqual(['smb nas u/', 'smb nas u/right']);
    expect(flags('s').lanAvailable).toBe(true);
  });

  it('a share down or a guest refusal is retried on every run', async () => {
    const library = add({ libraryId: 's', type: 'smb', host: 'nas', share: 'm' });
    peers.smb.set('nas', GUEST_REFUSED);
    await checkLibrary(library);
    peers.smb.set('nas', DOWN);
    await checkLibrary(library);
    expect(peers.calls.filter((call) => call.startsWith('smb'))).toHaveLength(2);
  });
});

describe('reachability', () => {
  it.each([
    [{ type: 'filesystem', pathAvailable: true }, 'offline', true],
    [{ type: 'filesystem', pathAvailable: false }, undefined, false],
    [{ type: 'filesystem' }, 'online', false],
    [{ type: 'smb', lanAvailable: true }, undefined, true],
    [{ type: 'smb', lanAvailable: false, proxyAvailable: true }, undefined, false],
    [{ type: 'smb', lanAvailable: true, proxyAvailable: false }, undefined, true],
    [{ type: 'smb', lanAvailable: true }, 'offline', false],
    [{ type: 'dlna', tailscaleAvailable: true }, 'offline', false],
    [{ type: 'dlna', lanAvailable: false, tailscaleAvailable: true }, undefined, true],
    [{ type: 'dlna' }, 'online', false]
  ] as const)('%o with override %s', (fields, override, reachable) => {
    add({ libraryId: 'x', ...fields });
    connectivity.override = override;
    expect(isLibraryReachable('x')).toBe(reachable);
    expect(isLibraryAvailable('x')).toBe(reachable);
    updateLibrary('x', { enabled: false });
    expect(isLibraryAvailable('x')).toBe(false);
    expect(isLibraryReachable('x')).toBe(reachable);
  });

  it('the online override wins over a webview that reports no network', () => {
    add({ libraryId: 'x', type: 'dlna', lanAvailable: true });
    const online = vi.spyOn(connectivity, 'isRawOffline', 'get').mockReturnValue(true);
    expect(isLibraryReachable('x')).toBe(false);
    connectivity.override = 'online';
    expect(isLibraryReachable('x')).toBe(true);
    online.mockRestore();
  });

  it.each([
    ['', 'libraryId is required'],
    ['nope', /^CRITICAL \| Library not found \| id: nope url: /]
  ])('%j fails with its text', (libraryId, text) => {
    expect(() => isLibraryReachable(libraryId)).toThrow(text);
    expect(() => isLibraryAvailable(libraryId)).toThrow(text);
  });
});

describe('the loop', () => {
  it('first runs one period after the start, never overlaps, and stops', async () => {
    vi.useFakeTimers();
    let release!: () => void;
    let runs = 0;
    // a folder check that is held open until released
    add({ libraryId: 'f', type: 'filesystem', rootPath: '/music' });
    const native = await import('$shell/native');
    const original = vi.mocked(native.invoke).getMockImplementation()!;
    vi.mocked(native.invoke).mockImplementation(async (cmd, args) => {
      if (cmd !== 'plugin:fs|exists') return original(cmd, args);
      runs += 1;
      await new Promise<void>((done) => (release = done));
      return true;
    });
    const stop = startLibraryConnectivityLoop({ intervalMs: 5000 });
    await vi.advanceTimersByTimeAsync(4999);
    expect(runs).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(15000); // three ticks while the first run is held
    expect(runs).toBe(1);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(2); // the waiting tick runs once the first run has ended
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(runs).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(20000);
    expect(runs).toBe(2);
    vi.mocked(native.invoke).mockImplementation(original);
  });

  it('stopped before its first period, it checks nothing', async () => {
    vi.useFakeTimers();
    add({ libraryId: 'f', type: 'filesystem', rootPath: '/music' });
    startLibraryConnectivityLoop()();
    await vi.advanceTimersByTimeAsync(20000);
    expect(flags('f')).toEqual({});
  });
});
