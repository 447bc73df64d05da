import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer, type Socket } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';

let profile: Profile;
let s: Session;
beforeAll(async () => {
  profile = new Profile();
  s = await Session.start(profile, { args: ['--demo'] });
});
afterAll(async () => {
  await endWindow(s, profile);
});

describe('command bridge', () => {
  test('main-thread commands answer with their values', async () => {
    expect(await s.invoke('is_sandboxed')).toEqual({ ok: true, value: false });
    const launch = await s.invoke('get_launch_args');
    expect(launch.ok).toBe(true);
    expect((launch.value as string[])[0]).toMatch(/korvel$/);
    expect(launch.value).toContain('--demo');
    const interfaces = (await s.invoke('get_local_interfaces')).value as string[];
    expect(interfaces).toContain('127.0.0.1');
    expect(new Set(interfaces).size).toBe(interfaces.length);
  });

  test('errors travel as rejections with their exact texts', async () => {
    const cases: [string, Record<string, unknown>, string][] = [
      ['process_query', { input: 'hi' }, 'AI functionality is not enabled in this build.'],
      ['ping', {}, 'Command ping not found'],
      [
        'set_playlist',
        { tracks: [], index: 0, auto_play: true },
        'invalid args `autoPlay` for command `set_playlist`: command set_playlist missing required key autoPlay'
      ]
    ];
    for (const [cmd, args, error] of cases) expect(await s.invoke(cmd, args)).toEqual({ ok: false, error });
  });

  test('the permission set refuses what it does not grant, naming the key as sent', async () => {
    for (const key of [
      'IS_SANDBOXED',
      'is_sandboxed ',
      'plugin:shell|kill',
      'plugin:fs|copy_file',
      'plugin:avplayer|play'
    ])
      expect(await s.invoke(key)).toEqual({ ok: false, error: `Command ${key} not allowed by ACL` });
    expect(await s.invoke('start_ssdp_scan')).toEqual({ ok: false, error: 'Command start_ssdp_scan not found' });
  });

  test('channel messages arrive in order before the reply', async () => {
    const root = join(profile.home, 'music');
    for (const album of ['a', 'b', 'c']) {
      mkdirSync(join(root, album), { recursive: true });
      writeFileSync(join(root, album, '01.flac'), '');
    }
    const events = await s.executeAsync<string[]>(
      `const [rootPath, done] = arguments;
       const seen = [];
       window.__korvel = window.__korvel ?? { listeners: new Map(), channels: new Map(), emit() {},
         deliver(id, m) { this.channels.get(id)?.(m); } };
       window.__korvel.channels.set(9001, (m) => seen.push('folder ' + m.title));
       window.webkit.messageHandlers.korvel
         .postMessage({ cmd: 'scan_filesystem', key: window.__korvelKey, args: { rootPath, onEvent: '__CHANNEL__:9001' } })
         .then((r) => { seen.push(r.ok ? 'reply' : 'error ' + r.error); done(seen); });`,
      root
    );
    // The walk lists folders in the file system's order; every one comes before the reply.
    expect(events.at(-1)).toBe('reply');
    expect(events.slice(0, -1).sort()).toEqual(['folder a', 'folder b', 'folder c']);
  });

  test('a main-thread command answers at once while a slow task runs', async () => {
    // A peer that accepts the connection and never says anything keeps the SMB check waiting.
    const sockets: Socket[] = [];
    const silent = createServer((c) => sockets.push(c));
    await new Promise<void>((r) => silent.listen(0, '127.0.0.1', r));
    const port = (silent.address() as { port: number }).port;
    try {
      const order = await s.executeAsync<string[]>(
        `const [port, done] = arguments;
         const seen = [];
         const call = (cmd, args) => window.webkit.messageHandlers.korvel.postMessage({ cmd, key: window.__korvelKey, args });
         call('check_smb_connectivity', { host: '127.0.0.1', share: 'music', port }).then(() => seen.push('slow'));
         call('is_sandboxed', {}).then(() => { seen.push('sync'); setTimeout(() => done(seen), 200); });`,
        port
      );
      expect(order).toEqual(['sync']);
    } finally {
      for (const c of sockets) c.destroy();
      silent.close();
    }
  });

  test('a wrong invoke key is refused before any command runs', async () => {
    const answer = await s.executeAsync<{ ok: boolean; error: string }>(
      `const done = arguments[0];
       window.webkit.messageHandlers.korvel.postMessage({ cmd: 'is_sandboxed', key: 'guess', args: {} }).then(done);`
    );
    expect(answer.ok).toBe(false);
    expect(answer.error).toContain('not allowed');
  });
});
