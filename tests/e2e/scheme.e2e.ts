import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { korvelBinary, Profile, Session, startDisplay, stopDisplay } from './harness';

afterAll(stopDisplay);

describe('URL scheme registration', () => {
  test('an empty FLATPAK_ID counts as a sandbox: nothing is registered', async () => {
    const p = new Profile();
    const s = await Session.start(p, { env: { FLATPAK_ID: '' } });
    try {
      expect(await s.waitText('[data-testid="product-name"]')).toBe('Korvel');
      expect(existsSync(join(p.dataHome, 'applications/org.korvel-handler.desktop'))).toBe(false);
    } finally {
      await s.close();
      p.remove();
    }
  });

  test('a failed registration prevents the start', async () => {
    const p = new Profile();
    const display = await startDisplay();
    // A PATH without xdg-mime: the registration cannot complete.
    const bin = join(p.home, 'bin');
    mkdirSync(bin);
    symlinkSync('/usr/bin/env', join(bin, 'env'));
    // the bound only catches a start that hangs: a loaded machine took more than 30 s to fail
    const run = spawnSync(korvelBinary, [], { env: p.env(display, { PATH: bin }), timeout: 300_000, encoding: 'utf8' });
    try {
      expect(run.signal).toBeNull();
      expect(run.status).not.toBe(0);
      expect(run.stderr).toContain('Failed to setup app: ');
    } finally {
      p.remove();
    }
  });
});
