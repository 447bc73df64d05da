import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, korvelBinary, Profile, Session, startDisplay } from './harness';

let profile: Profile;
let s: Session;

beforeAll(async () => {
  profile = new Profile();
  s = await Session.start(profile);
  // Record every event the page receives.
  await s.execute(`
    window.__seen = [];
    const b = window.__korvel ?? (window.__korvel = { listeners: new Map(), channels: new Map(),
      emit(e, p) { for (const fn of this.listeners.get(e)?.values() ?? []) fn({ event: e, payload: p }); },
      deliver() {} });
    const original = b.emit.bind(b);
    b.emit = (e, p) => { window.__seen.push([e, p]); original(e, p); };`);
});
afterAll(async () => {
  await endWindow(s, profile);
});

async function launchAgain(...args: string[]) {
  const display = await startDisplay();
  await s.execute('window.__seen = []');
  // the bound only catches a launch that hangs, never a slow one
  const run = spawnSync(korvelBinary, args, { env: profile.env(display), timeout: 300_000, encoding: 'utf8' });
  // The running instance acts on its main loop; give it a moment to deliver.
  await new Promise((r) => setTimeout(r, 300));
  return { status: run.status, seen: await s.execute<[string, unknown][]>('return window.__seen') };
}

describe('a second launch', () => {
  test('hands a korvel link to the running instance and ends with code 0', async () => {
    const link = 'korvel://import?src=http%3A%2F%2F127.0.0.1%3A41235%2Fdownload%2Fdb';
    const { status, seen } = await launchAgain(link);
    expect(status).toBe(0);
    expect(seen).toEqual([
      ['deep-link://new-url', [link]],
      ['spotify-callback', link]
    ]);
    expect(profile.korvelPids()).toHaveLength(1);
  });

  test.each([
    ['no arguments', [], []],
    [
      'a link and one more argument',
      ['korvel://import?src=x', '--demo'],
      [['spotify-callback', 'korvel://import?src=x']]
    ],
    ['an argument that is no URL', ['--demo'], [['spotify-callback', '--demo']]],
    ['a link of another scheme', ['https://example.invalid/'], [['spotify-callback', 'https://example.invalid/']]]
  ])('with %s sends no deep link', async (_name, args, expected) => {
    const { status, seen } = await launchAgain(...(args as string[]));
    expect(status).toBe(0);
    expect(seen).toEqual(expected);
  });
});
