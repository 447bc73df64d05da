import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay } from './harness';

let profile: Profile;
let s: Session;
beforeAll(async () => {
  profile = new Profile();
  s = await Session.start(profile, { args: ['--demo'] });
});
afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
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

  test('a wrong invoke key is refused before any command runs', async () => {
    const answer = await s.executeAsync<{ ok: boolean; error: string }>(
      `const done = arguments[0];
       window.webkit.messageHandlers.korvel.postMessage({ cmd: 'is_sandboxed', key: 'guess', args: {} }).then(done);`
    );
    expect(answer.ok).toBe(false);
    expect(answer.error).toContain('not allowed');
  });
});
