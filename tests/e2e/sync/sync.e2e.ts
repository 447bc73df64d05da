// Two Korvel installations on a home network of their own: A (in a namespace joined by a veth
// pair) offers its library, B (in the namespace run-sync-netns.sh made) finds A by SSDP on the
// network-scan page and imports through an import link handed to its running instance by a
// second launch, then plays a track of A's SMB library from the Samba server on A's network.
// curl checks the export server's answers. Each installation has its own home, data and
// configuration folders, D-Bus session with a Secret Service, and display.
import { execFile, execFileSync, spawnSync, type ChildProcess } from 'node:child_process';
import { readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { korvelBinary, Profile, Session, spawnDisplay, startDisplay, stopDisplay, waitFor } from '../harness';
import { clickShown, shownText } from '../libraryPages';
import { buildPageBundle } from '../pageBundle';
import { createPeerNamespace, type PeerNamespace } from '../../fixtures/upnp/namespace';
import { type Samba, SMB_USER } from '../ingest/samba';
import { inSyncNamespace, playFoundTrack, searchTitles, startPeerShare } from './syncPeers';

const LONG = 90_000;
// A's library beside its few named albums: a large one of generated records on its media server
const BULK = { albums: 2000, perAlbum: 10 };
// the named albums that cross (the share's and the media server's; the folder's stays on A)
const NAMED = 2;
// B's import of the whole library on a loaded two-core machine: a bound that only catches a hang
const IMPORT_BOUND = 480_000;

type Row = Record<string, unknown>;
interface PeerTables {
  albums: Row[];
  playlists: Row[];
  playlistTracks: Row[];
  albumCount: number;
  trackCount: number;
}

const password = `pw-${process.pid}-${Math.random().toString(36).slice(2, 10)}`;
let peerNs: PeerNamespace;
let displayA: { display: string; server: ChildProcess };
let profileA: Profile;
let profileB: Profile;
let a: Session;
let b: Session;
let bundle: string;
let code: string;
let scratch: string;
let samba: Samba;
/** The album and track A ingested from its share. */
let shared: { albumId: string; trackId: string };

async function page<T>(s: Session, name: string, ...args: unknown[]): Promise<T> {
  await s.addBundle(bundle, 'korvelSyncTest');
  return s.callPage<T>('korvelSyncTest', name, ...args);
}

/** curl from B's network to A's export server: the status and the body. */
function fetchExport(query: string): { status: number; body: string } {
  const out = execFileSync(
    'curl',
    ['-sS', '--max-time', '120', '-w', '\n%{http_code}', `http://${peerNs.ip}:41235/download/db${query}`],
    { encoding: 'utf8', maxBuffer: 64 << 20 }
  );
  const cut = out.lastIndexOf('\n');
  return { status: Number(out.slice(cut + 1)), body: out.slice(0, cut) };
}

/** The same request as fetchExport, without blocking the test (for requests at once). */
function fetchExportLater(query: string, maxSeconds = 120): Promise<number> {
  return new Promise((resolve) => {
    execFile(
      'curl',
      [
        '-sS',
        '-o',
        '/dev/null',
        '--max-time',
        String(maxSeconds),
        '-w',
        '%{http_code}',
        `http://${peerNs.ip}:41235/download/db${query}`
      ],
      { encoding: 'utf8' },
      (_, out) => resolve(Number(out))
    );
  });
}

/** Export files (the document or a partial write of it) anywhere under the folder. */
function exportFilesUnder(folder: string): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      let info;
      try {
        info = statSync(path);
      } catch {
        continue;
      }
      if (info.isDirectory()) walk(path);
      else if (name.startsWith('sync-database')) found.push(path);
    }
  };
  walk(folder);
  return found;
}

/** Files under the folder whose bytes hold the text, in UTF-8 or UTF-16. */
function filesHolding(folder: string, text: string): string[] {
  const needles = [Buffer.from(text, 'utf8'), Buffer.from(text, 'utf16le')];
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      let info;
      try {
        info = statSync(path);
      } catch {
        continue;
      }
      if (info.isDirectory()) walk(path);
      else if (info.isFile()) {
        const bytes = readFileSync(path);
        if (needles.some((n) => bytes.includes(n))) found.push(path);
      }
    }
  };
  walk(folder);
  return found;
}

describe.skipIf(!inSyncNamespace())('sync with a second Korvel', () => {
  beforeAll(async () => {
    bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelSyncBundle');
    peerNs = createPeerNamespace('sync');
    // B's home network: its default route leads to A's side of the pair
    execFileSync('ip', ['route', 'replace', 'default', 'via', peerNs.ip]);
    // A's SMB library: one tagged track on a Samba server on A's side of the pair
    ({ scratch, samba } = await startPeerShare('korvel-sync-smb-', peerNs, password));
    displayA = await spawnDisplay();
    profileA = new Profile();
    profileB = new Profile();
    [a, b] = await Promise.all([
      Session.start(profileA, {
        secretService: true,
        display: displayA.display,
        netns: { name: peerNs.name, host: peerNs.ip }
      }),
      Session.start(profileB, {
        secretService: true,
        display: await startDisplay(),
        env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(scratch, 'b-output.raw') }
      })
    ]);
    shared = await page(
      a,
      'seedPeerLibrary',
      { host: peerNs.ip, port: samba.port, username: SMB_USER, password },
      BULK
    );
    await page(b, 'seedOwnPlaylist');
    // a reload reads the seeded registry and starts A's sync server with a new code
    await a.execute('location.reload()');
    await waitFor(
      'A to load',
      async () => (await a.execute<string>('return document.readyState')) === 'complete',
      LONG
    );
    await a.goto('/app/libraries/devices');
    code = await shownText(a, '[data-testid="sync-code"]', LONG);
  }, 300_000);

  afterAll(async () => {
    await Promise.allSettled([a?.close(), b?.close()]);
    profileA?.remove();
    profileB?.remove();
    displayA?.server.kill();
    stopDisplay();
    samba?.stop();
    peerNs?.remove();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('the export server answers only the pairing code in force, with the sync form', () => {
    expect(code).toMatch(/^\d{4}$/);
    const wrong = code === '0000' ? '1111' : '0000';
    expect(fetchExport('').status).toBe(403);
    expect(fetchExport(`?code=${wrong}`).status).toBe(403);
    const { status, body } = fetchExport(`?code=${code}`);
    expect(status).toBe(200);
    const document = JSON.parse(body);
    const named = document.albums.filter((album: { albumId: string }) => !album.albumId.startsWith('bulk-'));
    expect(named.map((album: { albumId: string }) => album.albumId).sort()).toEqual(
      ['album-dlna', shared.albumId].sort()
    );
    expect(document.albums).toHaveLength(BULK.albums + NAMED);
    expect(document.tracks).toHaveLength(BULK.albums * BULK.perAlbum + NAMED);
    expect(document.libraries.map((l: { libraryId: string }) => l.libraryId).sort()).toEqual([
      'dlna-sync-a',
      'smb-sync-a'
    ]);
    // the share's password stays on A: B asks its user for it
    expect(body).not.toContain(password);
    expect(document.libraries.find((l: { type: string }) => l.type === 'smb').passwordRequired).toBe(true);
  });

  test('a request overtaken by another, or given up by its peer, leaves no document on A', async () => {
    // The one that gives up after a second goes with a second one; the third is sent once the
    // first has ended, so it is the last to arrive whatever order the first two take (were the
    // quitter last, it alone would hold the slot and nobody would be served).
    const quitter = fetchExportLater(`?code=${code}`, 1);
    const overtaken = fetchExportLater(`?code=${code}`);
    const quitterStatus = await quitter;
    const statuses = [quitterStatus, ...(await Promise.all([overtaken, fetchExportLater(`?code=${code}`)]))];
    // the last request to arrive is served; the overtaken one is told to retry (or gave up first)
    expect(statuses.filter((status) => status === 200).length).toBeGreaterThanOrEqual(1);
    expect(statuses.every((status) => [0, 200, 503].includes(status))).toBe(true);
    // A's interface may still be writing for a request that ended: its file goes when it is done
    await waitFor('A to remove every export file', () => exportFilesUnder(profileA.home).length === 0, LONG);
    expect(filesHolding(profileA.home, password)).toEqual([]);
  });

  test('B finds A by SSDP and a wrong code is refused with a clear message', async () => {
    await b.goto('/app/scan-network');
    expect(await shownText(b, '[data-testid="scan-network-host"]', LONG)).toBe(peerNs.ip);
    await b.type('[data-testid="scan-network-code"]', code === '9999' ? '9998' : '9999');
    await clickShown(b, '[data-testid="scan-network-import"]');
    // nothing is fetched before the user confirms, naming the peer
    expect(await shownText(b, '[data-testid="import-peer-host"]', LONG)).toBe(`${peerNs.ip}:41235`);
    await clickShown(b, '[data-testid="import-confirm"]');
    expect(await shownText(b, '[data-testid="import-error"]', LONG)).toBe(
      'The other computer refused the code. Type the code its Synced Devices page shows now.'
    );
  });

  test('an import link handed to B by a second launch replaces the failure shown, imports A after B confirms, and B plays a track of it once given the password', async () => {
    // B still shows the refused code of the test before: the link asks again
    await shownText(b, '[data-testid="import-error"]', LONG);
    const src = `http://${peerNs.ip}:41235/download/db?code=${code}`;
    const link = `korvel://import?src=${encodeURIComponent(src)}`;
    const run = spawnSync(korvelBinary, [link], {
      env: profileB.env(await startDisplay()),
      timeout: 60_000,
      encoding: 'utf8'
    });
    expect(run.status).toBe(0);
    expect(await shownText(b, '[data-testid="import-peer-host"]', LONG)).toBe(`${peerNs.ip}:41235`);
    await clickShown(b, '[data-testid="import-confirm"]');
    await shownText(b, '[data-testid="import-ready"]', IMPORT_BOUND);
    // the share's password did not cross the network: B's user types it
    expect(await shownText(b, '[data-testid="import-summary"]', LONG)).toContain(
      `Added: ${BULK.albums + NAMED} albums, ${BULK.albums * BULK.perAlbum + NAMED} tracks`
    );
    await b.type('[data-testid="import-password"]', password);
    await clickShown(b, '[data-testid="import-password-save"]');
    await shownText(b, '[data-testid="import-password-saved"]', LONG);

    const tables = await page<PeerTables>(b, 'tables');
    expect([tables.albumCount, tables.trackCount]).toEqual([BULK.albums + NAMED, BULK.albums * BULK.perAlbum + NAMED]);
    expect(tables.albums.map((album) => album.albumId).sort()).toEqual(['album-dlna', shared.albumId].sort());
    expect(tables.playlists.map((list) => list.name).sort()).toEqual(['Own Mornings', 'Peer Evenings']);
    const entries = tables.playlistTracks.map((e) => [e.id, e.playlistId, e.trackId]);
    // B's own entries keep their numbers; A's come in under new ones
    expect(entries.slice(0, 2)).toEqual([
      [1, 'own-list', 'own-1'],
      [2, 'own-list', 'own-2']
    ]);
    expect(entries.slice(2).map(([, list, track]) => [list, track])).toEqual([
      ['peer-list', shared.trackId],
      ['peer-list', 'album-dlna-1']
    ]);
    const libraries = await b.execute<string[]>(
      `return Object.keys(localStorage).filter((k) => k.startsWith('library:')).sort()`
    );
    expect(libraries).toEqual(['library:dlna-sync-a', 'library:smb-sync-a']);
    expect(await searchTitles(b, 'Tidewater', LONG, () => profileB.logTail(120))).toEqual(['Tidewater Hymn']);

    // B plays the found track: its SMB proxy reads it from the Samba server on A's network
    expect(await playFoundTrack(b, LONG)).toBeGreaterThan(1);
    await b.invoke('stop');

    // A's SMB password reaches B's Secret Service and no file of either installation in the clear
    expect(await b.invoke('plugin:secret|load', { service: 'korvel', key: 'library-password:smb-sync-a' })).toEqual({
      ok: true,
      value: password
    });
    expect(filesHolding(profileB.home, password)).toEqual([]);
    expect(filesHolding(profileA.home, password)).toEqual([]);
  });

  test('after five wrong codes A draws a new code, pauses pairing and says so while the pause lasts', async () => {
    const wrong = code === '0000' ? '1111' : '0000';
    // wrong codes until the pause begins (earlier tests tried some): 403 each, then 429
    const statuses: number[] = [];
    while (statuses.length < 6 && statuses.at(-1) !== 429) statuses.push(fetchExport(`?code=${wrong}`).status);
    expect(statuses.at(-1)).toBe(429);
    expect(statuses.slice(0, -1).every((status) => status === 403)).toBe(true);
    expect(await shownText(a, '[data-testid="sync-lockout"]', LONG)).toMatch(
      /^Too many wrong codes were tried\. A new code has been drawn; pairing resumes in \d+ s\.$/
    );
    const redrawn = await shownText(a, '[data-testid="sync-code"]', LONG);
    expect(redrawn).toMatch(/^\d{4}$/);
    // while the pause lasts even the code in force is refused, and B says so with the time left
    expect(fetchExport(`?code=${redrawn}`).status).toBe(429);
    await b.goto(`/app/import?src=${encodeURIComponent(`http://${peerNs.ip}:41235/download/db?code=${redrawn}`)}`);
    await clickShown(b, '[data-testid="import-confirm"]');
    expect(await shownText(b, '[data-testid="import-error"]', LONG)).toMatch(
      /^Too many wrong codes were tried: the other computer paused pairing for \d+ s and drew a new code\./
    );
  });
});
