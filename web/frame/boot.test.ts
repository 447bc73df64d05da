// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({
  calls: [] as [string, Record<string, unknown>][],
  launchArgs: ['/usr/bin/korvel'] as string[] | Error,
  sandboxed: false,
  failing: new Set<string>()
}));

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$shell/native', () => ({
  listen: vi.fn(async () => () => {}),
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    native.calls.push([cmd, args]);
    if (native.failing.has(cmd)) throw `${cmd} failed`;
    switch (cmd) {
      case 'plugin:path|resolve_directory':
        return '/data';
      case 'plugin:path|join':
        return (args.paths as string[]).join('/');
      case 'plugin:path|dirname':
        return String(args.path).replace(/\/[^/]*$/, '');
      case 'allow_folder':
        if (!args.path) throw 'invalid args `path` for command `allow_folder`: missing';
        return null;
      case 'start_smb_proxy':
        return 'http://192.168.1.2:41236';
      case 'is_sandboxed':
        return native.sandboxed;
      case 'get_launch_args':
        if (native.launchArgs instanceof Error) throw native.launchArgs;
        return native.launchArgs;
      case 'plugin:deep-link|is_registered':
        return true;
      default:
        return null;
    }
  })
}));

import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { countArtists } from '$library/queries';
import { backupFolder } from '$services/backup/backupFolder.svelte';
import { handleError, handleLaunchArgs, nativeBoot } from './boot';

const commands = () =>
  native.calls.map(([cmd]) => cmd).filter((cmd) => !cmd.startsWith('plugin:path') && !cmd.startsWith('plugin:fs'));
const allowed = () => native.calls.filter(([cmd]) => cmd === 'allow_folder').map(([, args]) => args.path);

beforeEach(async () => {
  native.calls = [];
  native.launchArgs = ['/usr/bin/korvel'];
  native.sandboxed = false;
  native.failing.clear();
  clearLibraries();
  backupFolder.setBackupFolderPath(null);
  await freshDatabase();
});

describe('nativeBoot', () => {
  it('without libraries starts the SMB proxy and asks about the scheme; the default backup folder needs no grant', async () => {
    const info = vi.spyOn(console, 'info');
    await nativeBoot();
    await Promise.resolve();
    expect(allowed()).toEqual([]);
    expect(commands()).toEqual(['start_smb_proxy', 'is_sandboxed', 'plugin:deep-link|is_registered']);
    expect(info.mock.calls.some(([line]) => line === 'NATIVE BOOT | Restoring permissions for libraries.')).toBe(false);
    expect(native.calls.filter(([cmd]) => cmd === 'plugin:fs|mkdir').map(([, a]) => a.path)).toEqual([
      'covers',
      'tracks',
      'exports',
      'logs'
    ]);
  });

  it('allows every folder library, enabled first, drops the failure of one without a root path, then the chosen backup folder', async () => {
    backupFolder.setBackupFolderPath('/chosen/backups');
    addLibrary({ libraryId: 'off', type: 'filesystem', rootPath: '/off', enabled: false });
    addLibrary({ libraryId: 'bare', type: 'filesystem', enabled: true, importedAt: '2024-01-01 00:00' });
    addLibrary({ libraryId: 'on', type: 'filesystem', rootPath: '/on', enabled: true, importedAt: '2024-02-01 00:00' });
    const errors = vi.spyOn(console, 'error');
    await nativeBoot();
    expect(allowed()).toEqual([undefined, '/on', '/off', '/chosen/backups']);
    expect(errors).not.toHaveBeenCalled();
  });

  it('goes on after a failed SMB proxy start and skips the scheme query when sandboxed', async () => {
    native.failing.add('start_smb_proxy');
    native.sandboxed = true;
    const warn = vi.spyOn(console, 'warn');
    await nativeBoot();
    expect(warn.mock.calls.some(([line]) => line === 'NATIVE BOOT | SMB proxy failed to start:')).toBe(true);
    expect(commands()).not.toContain('plugin:deep-link|is_registered');
  });

  it('a failing backup folder store stops the native steps that follow', async () => {
    native.failing.add('plugin:path|resolve_directory');
    await expect(nativeBoot()).rejects.toBeDefined();
    expect(commands()).toEqual([]);
  });
});

describe('handleLaunchArgs', () => {
  it('logs --reset with what follows it and seeds the demo library with --demo', async () => {
    native.launchArgs = ['/usr/bin/korvel', '--demo', '--reset'];
    const log = vi.spyOn(console, 'log');
    await handleLaunchArgs();
    expect(log).toHaveBeenCalledWith('Reset triggered with file:', undefined);
    expect(await countArtists()).toBe(20);
  });

  it('never fails, and a korvel link of the first start opens nothing', async () => {
    native.launchArgs = new Error('gone');
    const errors = vi.spyOn(console, 'error');
    await expect(handleLaunchArgs()).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith('Failed to get launch args', native.launchArgs);
    native.launchArgs = ['/usr/bin/korvel', 'korvel://import?src=http://x'];
    await handleLaunchArgs();
    expect(await countArtists()).toBe(0);
  });
});

describe('handleError', () => {
  it.each([
    [new Error('Not found: /foo'), 404, 'Not found: /foo'],
    ['plain text', 500, 'plain text']
  ])('reports %s and hands message and status on', (error, status, message) => {
    const event = { params: {}, url: new URL('korvel://localhost/foo') } as Parameters<typeof handleError>[0]['event'];
    expect(handleError({ error, event, status, message: 'Internal Error' })).toEqual({ message, status });
  });
});
