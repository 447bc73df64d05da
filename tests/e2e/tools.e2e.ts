// The media server set-up and the amplification lab in the real window: the set-up page starts
// Debian's MiniDLNA with the folders chosen, and the lab's sliders reach the native player.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from './harness';

let profile: Profile;
let s: Session;
const music = () => join(profile.home, 'Music Collection');
const more = () => join(profile.home, 'more');

beforeAll(async () => {
  profile = new Profile();
  mkdirSync(music(), { recursive: true });
  mkdirSync(more(), { recursive: true });
  const answers = join(profile.home, 'dialog-answers.json');
  // the first dialog picks one folder, the second the same one again and another
  writeFileSync(answers, JSON.stringify([[music()], [music(), more()]]));
  s = await Session.start(profile, { env: { KORVEL_DIALOG_ANSWERS: answers } });
});
afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
});

const status = () => s.text('[data-testid=dlna-status]');
// MiniDLNA forks a scanner of its own while it reads the folders: count the servers Korvel started.
const servers = () => {
  const korvel = new Set(profile.korvelPids());
  return profile.programPids('minidlnad').filter((pid) => {
    try {
      return korvel.has(Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]));
    } catch {
      return false;
    }
  });
};

describe('media server set-up', () => {
  test('Start writes the configuration and MiniDLNA answers on port 8200; a second Start starts no second server', async () => {
    await s.goto('/dlna/setup');
    expect(await s.waitText('[data-testid=dlna-folders]')).toContain('No folders selected yet');
    for (const wanted of [1, 2]) {
      await s.click('[data-testid=dlna-setup] .btn-neutral');
      await waitFor('the chosen folders', async () =>
        (await s.execute<number>('return document.querySelectorAll("[aria-label=\'Remove folder\']").length')) ===
        wanted
          ? true
          : undefined
      );
    }
    await s.click('[data-testid=dlna-setup] .btn-primary');
    await waitFor(
      'the server start',
      async () => ((await status()) === 'Server started successfully!' ? true : undefined),
      30_000
    );

    const conf = readFileSync(join(profile.configDir, 'minidlna', 'minidlna.conf'), 'utf8');
    expect(conf.split('\n').slice(-3)).toEqual([
      'presentation_url=http://localhost:8200/',
      `media_dir=A,${music()}`,
      `media_dir=A,${more()}`
    ]);
    expect(conf).toContain(`db_dir=${join(profile.configDir, 'minidlna', 'db')}`);
    const description = await waitFor(
      'the server description',
      async () => {
        try {
          const answer = await fetch('http://127.0.0.1:8200/rootDesc.xml');
          return answer.ok ? await answer.text() : undefined;
        } catch {
          return undefined;
        }
      },
      30_000
    );
    expect(description).toContain('Korvel Music');
    expect(servers()).toHaveLength(1);

    await s.click('[data-testid=dlna-setup] .btn-primary');
    await waitFor('the second start refused', async () =>
      (await status())?.startsWith('Error starting server:') ? true : undefined
    );
    expect(await status()).toContain('already running');
    expect(servers()).toHaveLength(1);
  });

  test('closing the program leaves no server behind', async () => {
    await s.close();
    await waitFor('the server to end', () => (profile.programPids('minidlnad').length === 0 ? true : undefined));
    s = await Session.start(profile);
  });
});

describe('amplification lab', () => {
  test('the sliders reach the player once they rest, and reset brings both back', async () => {
    await s.goto('/app/debug/audio-amplify');
    await s.waitText('[data-testid=gain-value]');
    const slide = (testId: string, value: number) =>
      s.execute(
        `const el = document.querySelector('[data-testid=' + arguments[0] + ']');
         el.value = String(arguments[1]); el.dispatchEvent(new Event('input', { bubbles: true }));`,
        testId,
        value
      );
    await slide('loudness-slider', 50);
    await slide('gain-slider', -6);
    expect(await s.text('[data-testid=gain-value]')).toBe('-6 dB');
    expect(await s.text('[data-testid=loudness-caption]')).toBe('amplify_normalized — 0.50');
    await waitFor('the settings in the player', async () => {
      const got = (await s.invoke('get_amplify_settings')).value as { db: number; normalized: number };
      return got.db === -6 && got.normalized === 0.5 ? true : undefined;
    });
    await s.click('[data-testid=amplify-reset]');
    await waitFor('the reset in the player', async () => {
      const got = (await s.invoke('get_amplify_settings')).value as { db: number; normalized: number };
      return got.db === 0 && got.normalized === 1 ? true : undefined;
    });
    expect(await s.text('[data-testid=gain-value]')).toBe('0 dB');
    expect(await s.text('[data-testid=loudness-value]')).toBe('100');
  });
});
