// Creating an SMB library through its add page in the real window, against a Samba server of the
// test's own: the share is scanned and ingested through the SMB proxy, and the password lands in
// the Secret Service, never in web storage or the database. Runs through ingest/run-smb-e2e.sh,
// which gives the proxy a local-network address in a namespace of its own.
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from './harness';
import { clickShown, retype, shownText } from './libraryPages';
import { startSambaShare, startSmbSession, type Samba, SMB_PASSWORD, SMB_USER } from './ingest/samba';
import { makeTrack } from '../fixtures/audioLibrary';
import { freePort, hasLanAddress } from './network';

let profile: Profile;
let s: Session;
let scratch: string;
let samba: Samba;
let proxyPort: number;

/** Every record of every table of the interface's database, as one text. */
const databaseText = () =>
  s.executeAsync<string>(`const done = arguments[0];
    const open = indexedDB.open('korvel');
    open.onsuccess = async () => {
      const db = open.result;
      const names = [...db.objectStoreNames];
      const tx = db.transaction(names);
      const all = await Promise.all(names.map((name) => new Promise((ok) => { const q = tx.objectStore(name).getAll(); q.onsuccess = () => ok(q.result); })));
      db.close();
      done(JSON.stringify(all));
    };`);

beforeAll(async () => {
  if (!hasLanAddress) return;
  ({ scratch, samba } = await startSambaShare('korvel-create-smb-', (music) => {
    for (const n of [1, 2])
      makeTrack(join(music, 'Wren Calloway', 'Tidewater', `0${n}.flac`), {
        file: '',
        tags: {
          title: `Tidewater ${n}`,
          artist: 'Wren Calloway',
          album_artist: 'Wren Calloway',
          album: 'Tidewater',
          track: String(n),
          date: '2019'
        }
      });
    makeTrack(join(music, 'Singles', 'Foxglove.mp3'), {
      file: '',
      tags: { title: 'Foxglove', artist: 'Ines Marr', album: 'Foxglove', track: '1' }
    });
  }));
  profile = new Profile();
  proxyPort = await freePort();
  s = await startSmbSession(profile, { secretService: true, env: { SMB_PROXY_PORT: String(proxyPort) } });
});

afterAll(async () => {
  samba?.stop();
  await endWindow(s, profile, scratch);
});

describe.skipIf(!hasLanAddress)('creating an SMB library from its page', () => {
  test('the share is scanned and ingested; the password is in the Secret Service only', async () => {
    await s.goto('/app/library/new/smb');
    // a host with a scheme is refused before anything is stored
    await clickShown(s, '[data-testid="smb-host-input"]');
    await s.type('[data-testid="smb-host-input"]', 'smb://127.0.0.1');
    await s.type('[data-testid="smb-share-input"]', 'music');
    await s.click('[data-testid="add-library-submit"]');
    expect(await s.waitText('[data-testid="form-error"]')).toBe(
      'Enter a host name or IP address only, without scheme, port or path.'
    );
    expect(await s.execute('return Object.keys(localStorage).filter((k) => k.startsWith("library:"))')).toEqual([]);

    await retype(s, '[data-testid="smb-host-input"]', '127.0.0.1');
    await s.type('[data-testid="smb-port-input"]', String(samba.port));
    await s.type('[data-testid="smb-username-input"]', SMB_USER);
    await s.type('[data-testid="smb-password-input"]', SMB_PASSWORD);
    await s.click('[data-testid="add-library-submit"]');
    expect(await shownText(s, '[data-testid="folders-found"], [data-testid="add-library-error"]', 30_000)).toBe('2');

    await s.click('[data-testid="add-library-continue"]');
    const libraryId = await waitFor('the library page', () =>
      s.execute<string | false>(
        `return location.pathname.startsWith('/app/library/smb-') && !location.search ? location.pathname.split('/').pop() : false`
      )
    );
    await waitFor(
      'the ingestion',
      async () => (await s.text('[data-testid="ingest-complete"]')) === '2' || undefined,
      30_000
    );
    await waitFor('the insights', async () => (await s.text('[data-testid="insights-tracks"]')) === '3' || undefined);

    const webStorage = await s.execute<string>('return JSON.stringify(Object.entries(localStorage))');
    expect(webStorage).toContain(`library:${libraryId}`);
    expect(webStorage).not.toContain(SMB_PASSWORD);
    expect(await databaseText()).not.toContain(SMB_PASSWORD);
    expect(await s.invoke('plugin:secret|load', { service: 'korvel', key: `library-password:${libraryId}` })).toEqual({
      ok: true,
      value: SMB_PASSWORD
    });

    // the page's proxy restart: a new proxy that knows the library's credentials again
    // the running proxy's address carries its secret as the first path segment
    const running = await s.invoke('start_smb_proxy', {});
    const secret = new URL(String(running.value)).pathname;
    expect(secret).toMatch(/^\/[0-9a-f]{32}$/);
    const file = `http://127.0.0.1:${proxyPort}${secret}/smb/${libraryId}/Singles/Foxglove.mp3`;
    await s.click('[data-testid="restart-smb-proxy"]');
    await waitFor('the restarted proxy', () =>
      fetch(file).then(
        (answer) => answer.status === 200 || undefined,
        () => undefined
      )
    );
  });
});
