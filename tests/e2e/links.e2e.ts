import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, startDisplay, waitFor } from './harness';

let profile: Profile;
let s: Session;
let opened: string;

beforeAll(async () => {
  profile = new Profile();
  // The profile's "system browser": a desktop entry that writes the link it is given to a file.
  opened = join(profile.home, 'opened.txt');
  const apps = join(profile.dataHome, 'applications');
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=sh -c 'echo "$1" >> ${opened}' sh %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n`
  );
  const env = profile.env(await startDisplay());
  for (const scheme of ['https', 'mailto'])
    spawnSync('xdg-mime', ['default', 'fake-browser.desktop', `x-scheme-handler/${scheme}`], { env });
  s = await Session.start(profile);
  await s.waitText('[data-testid="product-name"]');
});
afterAll(async () => {
  await endWindow(s, profile);
});

/** What the stand-in browser has written whole (its shell makes the file before echo writes to it). */
function openedLines(): string | undefined {
  const text = existsSync(opened) ? readFileSync(opened, 'utf8') : '';
  return text.includes('\n') ? text : undefined;
}

async function addLink(id: string, href: string, target?: string) {
  await s.execute(
    `const a = document.createElement('a'); a.id = arguments[0]; a.href = arguments[1];
     if (arguments[2]) a.target = arguments[2]; a.textContent = arguments[0];
     a.style = 'position:fixed;top:10px;left:10px;font-size:40px;z-index:99';
     document.body.append(a);`,
    id,
    href,
    target ?? null
  );
}

describe('links out of the window', () => {
  test('a _blank link to a web address opens the system browser and the window stays', async () => {
    await addLink('web', 'https://example.invalid/page', '_blank');
    const before = await s.execute<string>('return location.href');
    await s.click('#web');
    expect(await waitFor('the browser', openedLines)).toContain('https://example.invalid/page');
    expect(await s.execute('return location.href')).toBe(before);
  });

  test('a plain link to another origin is refused: the view never leaves Korvel', async () => {
    await addLink('away', 'https://example.invalid/elsewhere');
    const before = await s.execute<string>('return location.href');
    await s.click('#away');
    await new Promise((r) => setTimeout(r, 500));
    expect(await s.execute('return location.href')).toBe(before);
    expect(before.startsWith('korvel://localhost/')).toBe(true);
    expect(existsSync(opened) ? readFileSync(opened, 'utf8') : '').not.toContain('elsewhere');
  });
});
