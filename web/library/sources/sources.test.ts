// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ calls: [] as [string, Record<string, unknown>][], failFor: new Set<string>() }));
vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    native.calls.push([cmd, args]);
    if (cmd === 'start_smb_proxy') return 'http://192.168.1.20:41236';
    if (cmd === 'register_smb_credentials' && native.failFor.has(args.libraryId as string)) throw 'logon failure';
    if (cmd.startsWith('plugin:secret|')) return null;
    return null;
  })
}));

import { db } from '../database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries, getLibrary } from '../registry.svelte';
import { scanSmbShare } from './nativeCommands';
import { readSmbItems } from './librarySources';
import { DEFAULT_SMB_PROXY_URL, restartSmbProxy, smbHostFor, smbProxy } from './smbProxy.svelte';

beforeEach(async () => {
  native.calls.length = 0;
  native.failFor.clear();
  clearLibraries();
  await freshDatabase();
});

describe('SMB source', () => {
  it('refuses a scan without share before any native call', async () => {
    await expect(scanSmbShare({ libraryId: 'L', host: 'nas', share: '' })).rejects.toThrow(
      'SMB scan: missing host/share for library "L" \u2014 host="nas" share=""'
    );
    expect(native.calls).toEqual([]);
  });

  it('encodes every path segment of an item address, with the base address current at reading', async () => {
    expect(smbProxy.baseUrl).toBe(DEFAULT_SMB_PROXY_URL);
    await db.folders.add({
      sourceId: 'smb::L::Music/AC DC',
      libraryId: 'L',
      items: [{ id: 'i', title: '01 #1.flac', path: 'Music/AC DC/01 #1.flac' }]
    });
    const [item] = await readSmbItems('smb::L::Music/AC DC', 'L');
    expect(item).toMatchObject({
      href: `${DEFAULT_SMB_PROXY_URL}/smb/L/Music/AC%20DC/01%20%231.flac`,
      sourceRef: 'Music/AC DC/01 #1.flac',
      sourceTrackId: 'i',
      sourceType: 'smb'
    });
    await expect(readSmbItems('smb::L::none', 'L')).rejects.toThrow('Folder items not found: smb::L::none');
  });

  it('restarts the proxy and registers every SMB library, reporting the failures after trying all', async () => {
    addLibrary({ libraryId: 'A', type: 'smb', host: 'nas-a', share: 's' });
    addLibrary({
      libraryId: 'B',
      type: 'smb',
      host: 'nas-b',
      share: 's',
      lanAvailable: false,
      tailscaleAvailable: true,
      tailscaleIp: '100.64.0.2'
    });
    native.failFor.add('A');
    await expect(restartSmbProxy()).rejects.toThrow(/^SMB proxy credentials failed: A: logon failure$/);
    expect(smbProxy.baseUrl).toBe('http://192.168.1.20:41236');
    expect(native.calls.map(([cmd]) => cmd).filter((cmd) => !cmd.startsWith('plugin:'))).toEqual([
      'stop_smb_proxy',
      'start_smb_proxy',
      'register_smb_credentials',
      'register_smb_credentials'
    ]);
    const registered = native.calls.filter(([cmd]) => cmd === 'register_smb_credentials').map(([, args]) => args.host);
    expect(registered).toEqual(['nas-a', '100.64.0.2']);
    expect([getLibrary('A').proxyAvailable, getLibrary('B').proxyAvailable]).toEqual([false, true]);
  });

  it('needs a Tailscale address only when the server answered on it alone', () => {
    expect(() =>
      smbHostFor({ libraryId: 'T', type: 'smb', enabled: true, lanAvailable: false, tailscaleAvailable: true })
    ).toThrow('SMB tailscale host is missing: T');
    expect(smbHostFor({ libraryId: 'T', type: 'smb', enabled: true, host: 'nas', tailscaleAvailable: true })).toBe(
      'nas'
    );
  });
});
