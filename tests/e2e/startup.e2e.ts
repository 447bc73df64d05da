import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { profilePerTest, Session, waitFor } from './harness';

const profile = profilePerTest();

describe('start-up', () => {
  test('the window shows the interface from the embedded assets and writes its log', async () => {
    const p = profile();
    const s = await Session.start(p);
    try {
      expect(await s.waitText('[data-testid="product-name"]')).toBe('Korvel');
      expect(await s.execute('return location.origin')).toBe('korvel://localhost');
      expect(await s.execute('return window.isSecureContext && !!crypto.subtle')).toBe(true);
      expect(await s.execute('return document.title')).toBe('Korvel');
      // the text font is the embedded one, named first with one generic family after it, and its
      // faces load from the asset table
      expect(await s.execute('return getComputedStyle(document.body).fontFamily')).toMatch(/^"?Inter"?, sans-serif$/);
      const textFont = await s.executeAsync<boolean>(
        `const done = arguments[0];
         document.fonts.load('16px Inter', 'Korvel').then((faces) => done(faces.length > 0 && document.fonts.check('16px Inter', 'Korvel')), () => done(false));`
      );
      expect(textFont).toBe(true);
      const reload = await s.executeAsync<number>(
        `const done = arguments[0]; fetch('/app/settings').then(r => r.text()).then(t => done(t.includes('<title>Korvel</title>') ? 1 : 0))`
      );
      expect(reload).toBe(1);
      // the scheme was registered for this profile, and the boot's question, asked while the
      // registration may still run beside the window, is answered after it
      const entry = readFileSync(join(p.dataHome, 'applications/org.korvel-handler.desktop'), 'utf8');
      expect(entry).toContain('MimeType=x-scheme-handler/korvel;');
      const log = join(p.localData, 'logs/Korvel.log');
      const answer = await waitFor('the scheme check in the log', () =>
        existsSync(log) ? /NATIVE BOOT \| Scheme registered: (.*)/.exec(readFileSync(log, 'utf8'))?.[1] : undefined
      );
      expect(answer).toBe('{"registered":true}');
      // the native start's steps, each with its time since the process started
      expect(readFileSync(log, 'utf8')).toMatch(/LAUNCH \| window shown \| \d+ ms since process start/);
    } finally {
      await s.close();
    }
  });

  test('web storage and IndexedDB outlive a restart', async () => {
    const p = profile();
    let s = await Session.start(p);
    try {
      await s.execute(`localStorage.setItem('e2e-key', 'kept')`);
      const stored = await s.executeAsync<string>(`
        const done = arguments[0];
        const open = indexedDB.open('e2e', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('things');
        open.onsuccess = () => {
          const tx = open.result.transaction('things', 'readwrite');
          tx.objectStore('things').put({ name: 'album' }, 1);
          tx.oncomplete = () => { open.result.close(); done('ok'); };
          tx.onerror = () => done(String(tx.error));
        };
        open.onerror = () => done(String(open.error));`);
      expect(stored).toBe('ok');
    } finally {
      await s.close();
    }
    s = await Session.start(p);
    try {
      expect(await s.execute(`return localStorage.getItem('e2e-key')`)).toBe('kept');
      const read = await s.executeAsync<string>(`
        const done = arguments[0];
        const open = indexedDB.open('e2e', 1);
        open.onsuccess = () => {
          const get = open.result.transaction('things').objectStore('things').get(1);
          get.onsuccess = () => done(get.result ? get.result.name : 'missing');
          get.onerror = () => done(String(get.error));
        };`);
      expect(read).toBe('album');
    } finally {
      await s.close();
    }
  });

  test('closing the window ends the process and the next start restores size and position', async () => {
    const p = profile();
    let s = await Session.start(p);
    const first = await s.rect();
    expect([first.width, first.height]).toEqual([800, 1024]);
    await s.setRect({ x: 120, y: 80, width: 900, height: 700 });
    await s.close();
    expect(p.korvelPids()).toEqual([]);
    const saved = JSON.parse(readFileSync(join(p.configDir, '.window-state.json'), 'utf8'));
    expect(saved.main).toMatchObject({ width: 900, height: 700, x: 120, y: 80 });

    s = await Session.start(p);
    try {
      expect(await s.rect()).toMatchObject({ width: 900, height: 700, x: 120, y: 80 });
    } finally {
      await s.close();
    }
  });
});
