import { afterAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from './harness';

afterAll(stopDisplay);

const libraryId = 'smb-0000abcd';

function countArtists(s: Session): Promise<number> {
  return s.executeAsync<number>(`const done = arguments[0]; setTimeout(() => done(-1), 5000);
    const open = indexedDB.open('korvel');
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('artists')) { db.close(); return done(0); }
      const q = db.transaction('artists').objectStore('artists').count();
      q.onsuccess = () => { done(q.result); db.close(); };
      q.onerror = () => done(-2);
    };
    open.onerror = () => done(-3);`);
}
const secret = 'n4s pa55 wörd';

describe('library storage in the real window', () => {
  test('the database and the registry outlive a restart; an SMB password lives only in the Secret Service', async () => {
    const p = new Profile();
    try {
      let s = await Session.start(p, { secretService: true, args: ['--demo'] });
      try {
        // An SMB library as an older version stored it: with its password in the clear.
        await s.execute(
          `localStorage.setItem('library:' + arguments[0], JSON.stringify({ libraryId: arguments[0], type: 'smb',
             enabled: false, friendlyName: 'NAS', host: '192.168.1.2', port: 445, share: 'music', username: 'u', password: arguments[1] }));`,
          libraryId,
          secret
        );
        // The demonstration library is written into the database by the boot.
        const artists = await waitFor('the demonstration library', async () => {
          const n = await countArtists(s);
          return n > 0 ? n : undefined;
        });
        expect(artists).toBeGreaterThanOrEqual(20);
      } finally {
        await s.close();
      }

      s = await Session.start(p, { secretService: true });
      try {
        // The boot moves the clear password into protected storage and rewrites the record.
        const record = await waitFor('the record without its password', async () => {
          const text = await s.execute<string>(`return localStorage.getItem('library:' + arguments[0])`, libraryId);
          const r = text ? JSON.parse(text) : null;
          return r && !('password' in r) ? r : undefined;
        });
        expect(record).toMatchObject({ libraryId, type: 'smb', host: '192.168.1.2', share: 'music' });
        expect(
          await s.invoke('plugin:secret|load', { service: 'korvel', key: `library-password:${libraryId}` })
        ).toEqual({
          ok: true,
          value: secret
        });
        const everything =
          await s.executeAsync<string>(`const done = arguments[0]; setTimeout(() => done('timed out reading'), 10000);
          const texts = [];
          for (let i = 0; i < localStorage.length; i++) texts.push(localStorage.getItem(localStorage.key(i)));
          const open = indexedDB.open('korvel');
          open.onsuccess = async () => {
            const db = open.result;
            for (const name of db.objectStoreNames) {
              const all = await new Promise((r) => { const q = db.transaction(name).objectStore(name).getAll(); q.onsuccess = () => r(q.result); });
              texts.push(JSON.stringify(all));
            }
            db.close();
            done(texts.join('\\n'));
          };`);
        expect(await countArtists(s)).toBeGreaterThanOrEqual(20);
        expect(everything).not.toContain(secret);
      } finally {
        await s.close();
      }
    } finally {
      p.remove();
    }
  });
});
