import { beforeEach, describe, expect, it, vi } from 'vitest';

// A shell that records the calls and keeps each sidecar's event channel, so a test can end it.
const calls: { cmd: string; args: Record<string, unknown> }[] = [];
const channels: { onmessage: (m: unknown) => void; close: () => void }[] = [];
let nextPid = 4000;
let failing: string | null = null;
vi.mock('$shell/native', () => ({
  Channel: class {
    onmessage: (m: unknown) => void;
    constructor(onmessage: (m: unknown) => void) {
      this.onmessage = onmessage;
      channels.push(this);
    }
    close() {}
  },
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    if (cmd === failing) throw 'failed to create the folder: Permission denied';
    if (cmd === 'plugin:path|resolve_directory') return '/home/u/.config/korvel';
    if (cmd === 'plugin:path|join') return (args.paths as string[]).join('/');
    if (cmd === 'plugin:shell|spawn') return nextPid++;
    return null;
  })
}));

import { addFolders, buildMinidlnaConfig, configureAndStartMinidlna } from './minidlna';

beforeEach(() => {
  calls.length = 0;
  failing = null;
  // end any server an earlier test left running
  for (const c of channels.splice(0)) c.onmessage({ event: 'Terminated', payload: { code: 1, signal: null } });
});

describe('buildMinidlnaConfig', () => {
  it('writes the settings, then one audio folder line per folder in list order, with no final line feed', () => {
    expect(buildMinidlnaConfig('/d/db', '/d/logs', ['/music/Rock & Roll', '/srv/audio, live'])).toBe(
      [
        'friendly_name=Korvel Music',
        'port=8200',
        'inotify=yes',
        'notify_interval=60',
        'db_dir=/d/db',
        'log_dir=/d/logs',
        'presentation_url=http://localhost:8200/',
        'media_dir=A,/music/Rock & Roll',
        'media_dir=A,/srv/audio, live'
      ].join('\n')
    );
  });

  it.each(['/music/a\nmedia_dir=A,/etc', '/music/b\r', '/music/\u0000c', '/music/tab\there'])(
    'refuses a folder the format cannot carry: %j',
    (folder) =>
      expect(() => buildMinidlnaConfig('/d/db', '/d/logs', ['/ok', folder])).toThrow(/line break or a control/)
  );
});

describe('addFolders', () => {
  it.each([
    [['/a'], null, ['/a']],
    [['/a'], '/b', ['/a', '/b']],
    [
      ['/a', '/b'],
      ['/c', '/a', '/d', '/c'],
      ['/a', '/b', '/c', '/d']
    ],
    [[], ['/x', '/x'], ['/x']]
  ])('%j + %j → %j', (before, chosen, after) => expect(addFolders(before, chosen)).toEqual(after));
});

describe('configureAndStartMinidlna', () => {
  it('creates both folders, writes the configuration, then starts the sidecar with -f and -S', async () => {
    const child = await configureAndStartMinidlna(['/music']);
    expect(child.pid).toBeGreaterThan(0);
    const steps = calls.filter((c) => !c.cmd.startsWith('plugin:path'));
    expect(steps.map((c) => [c.cmd, c.args.path ?? c.args.program])).toEqual([
      ['plugin:fs|mkdir', '/home/u/.config/korvel/minidlna/db'],
      ['plugin:fs|mkdir', '/home/u/.config/korvel/minidlna/logs'],
      ['plugin:fs|write_text_file', '/home/u/.config/korvel/minidlna/minidlna.conf'],
      ['plugin:shell|spawn', 'binaries/minidlnad']
    ]);
    expect(steps[0].args.options).toEqual({ recursive: true });
    expect(steps[2].args.data).toMatch(/\nmedia_dir=A,\/music$/);
    expect(steps[3].args).toMatchObject({
      sidecar: true,
      args: ['-f', '/home/u/.config/korvel/minidlna/minidlna.conf', '-S']
    });
  });

  it('a second start while the server runs starts no second server; after it ends a start works again', async () => {
    const first = await configureAndStartMinidlna(['/music']);
    await expect(configureAndStartMinidlna(['/music', '/more'])).rejects.toThrow(`already running (PID ${first.pid})`);
    expect(calls.filter((c) => c.cmd === 'plugin:shell|spawn')).toHaveLength(1);
    channels[0].onmessage({ event: 'Terminated', payload: { code: 0, signal: null } });
    await expect(configureAndStartMinidlna(['/music', '/more'])).resolves.toMatchObject({ pid: first.pid + 1 });
  });

  it('a bad folder or a failed step writes nothing further and starts nothing', async () => {
    await expect(configureAndStartMinidlna(['/a\nb'])).rejects.toThrow();
    failing = 'plugin:fs|mkdir';
    await expect(configureAndStartMinidlna(['/music'])).rejects.toBe('failed to create the folder: Permission denied');
    expect(
      calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:fs|write') || c === 'plugin:shell|spawn')
    ).toEqual([]);
  });
});
