// Two Korvels of two users on one computer (the namespace run-sync-netns.sh made): both start at
// once, so one of them finds the export server's and the SMB proxy's usual ports taken and must
// use others. Another computer (a namespace joined by a veth pair, with a Samba server) finds
// both export servers by SSDP; each hands over its own library at the address it announced and
// imports the other's through it, and each plays a track of its SMB library through its own proxy.
import { execFileSync, spawnSync, type ChildProcess } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, root, Session, spawnDisplay, stopDisplay, waitFor } from '../harness';
import { clickShown, shownText } from '../libraryPages';
import { buildPageBundle } from '../pageBundle';
import { createPeerNamespace, type PeerNamespace } from '../../fixtures/upnp/namespace';
import { type Samba, SMB_USER } from '../ingest/samba';
import { inSyncNamespace, playFoundTrack, searchTitles, startPeerShare } from './syncPeers';

const LONG = 90_000;
const EXPORT_TYPE = 'urn:korvel-org:service:export:1';

interface User {
  name: string;
  profile: Profile;
  display: { display: string; server: ChildProcess };
  session: Session;
  /** The media server album only this user's library holds. */
  album: { albumId: string; title: string };
  code: string;
  /** The export address this user's server announced by SSDP. */
  location: string;
}

const password = `pw-${process.pid}-${Math.random().toString(36).slice(2, 10)}`;
let peerNs: PeerNamespace;
let scratch: string;
let samba: Samba;
let bundle: string;
const users: User[] = [];

async function page<T>(s: Session, name: string, ...args: unknown[]): Promise<T> {
  await s.addBundle(bundle, 'korvelSyncTest');
  return s.callPage<T>('korvelSyncTest', name, ...args);
}

/** curl from the other computer: the status and the body. */
function fetchFromPeer(url: string): { status: number; body: string } {
  const out = execFileSync('ip', [...peerNs.exec('curl', '-sS', '--max-time', '120', '-w', '\n%{http_code}', url)], {
    encoding: 'utf8',
    maxBuffer: 64 << 20
  });
  const cut = out.lastIndexOf('\n');
  return { status: Number(out.slice(cut + 1)), body: out.slice(0, cut) };
}

/** The export addresses the other computer finds by SSDP (an independent client, GSSDP's). */
function announcedLocations(count: number): string[] {
  const run = spawnSync(
    'ip',
    peerNs.exec(
      // its own interpreter line: the system's Python, which has GSSDP's bindings
      join(root, 'tests/transfer/gssdp_find.py'),
      peerNs.peerSide,
      EXPORT_TYPE,
      '60',
      String(count)
    ),
    { encoding: 'utf8', timeout: 120_000 }
  );
  expect(run.status, run.stderr).toBe(0);
  return run.stdout
    .split('\n')
    .filter((line) => line.startsWith('LOCATION '))
    .map((line) => line.slice('LOCATION '.length));
}

const withCode = (location: string, code: string) => `${location}?code=${code}`;

/** The TCP ports a process listens on in this namespace (`ss`: state, queues, local address, ...). */
function listeningPorts(pid: number): Set<string> {
  const ports = new Set<string>();
  for (const line of execFileSync('ss', ['-Hltnp'], { encoding: 'utf8' }).split('\n')) {
    if (!line.includes(`pid=${pid},`)) continue;
    const local = line.trim().split(/\s+/)[3];
    ports.add(local.slice(local.lastIndexOf(':') + 1));
  }
  return ports;
}

describe.skipIf(!inSyncNamespace())('two Korvels of two users on one computer', () => {
  beforeAll(async () => {
    bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelSyncBundle');
    peerNs = createPeerNamespace('two');
    // the computer's home network: its default route leads to the other computer
    execFileSync('ip', ['route', 'replace', 'default', 'via', peerNs.ip]);
    ({ scratch, samba } = await startPeerShare('korvel-two-smb-', peerNs, password));
    const names = ['first', 'second'];
    const displays = await Promise.all(names.map(() => spawnDisplay()));
    const profiles = names.map(() => new Profile());
    // both at once: neither is sure to be first at the usual ports
    const sessions = await Promise.all(
      names.map((name, i) =>
        Session.start(profiles[i], {
          secretService: true,
          display: displays[i].display,
          env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(scratch, `${name}-output.raw`) }
        })
      )
    );
    names.forEach((name, i) =>
      users.push({
        name,
        profile: profiles[i],
        display: displays[i],
        session: sessions[i],
        album: { albumId: `album-${name}`, title: `${name === 'first' ? 'Amber' : 'Cobalt'} Rooms` },
        code: '',
        location: ''
      })
    );
    for (const user of users) {
      const s = user.session;
      const share = { host: peerNs.ip, port: samba.port, username: SMB_USER, password };
      await page(s, 'seedShareLibrary', share, `smb-${user.name}`, user.album);
      // a reload reads the seeded registry, registers the share with the proxy and starts the
      // sync server again
      await s.execute('location.reload()');
      await waitFor(
        `${user.name} to load`,
        async () => (await s.execute<string>('return document.readyState')) === 'complete',
        LONG
      );
      await s.goto('/app/libraries/devices');
      user.code = await shownText(s, '[data-testid="sync-code"]', LONG);
    }
  }, 300_000);

  afterAll(async () => {
    await Promise.allSettled(users.map((user) => user.session.close()));
    for (const user of users) {
      user.profile.remove();
      user.display.server.kill();
    }
    stopDisplay();
    samba?.stop();
    peerNs?.remove();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  test('the other computer finds both export servers, on two ports, each handing over its own library', () => {
    const locations = announcedLocations(2);
    expect(new Set(locations).size).toBe(2);
    const ports = locations.map((location) => new URL(location).port);
    expect(new Set(ports).size).toBe(2);
    expect(ports).toContain('41235');
    for (const user of users) {
      // the other server refuses this code (unless both drew the same): one wrong try at most
      const answers = locations.map((location) => ({ location, ...fetchFromPeer(withCode(location, user.code)) }));
      const own = answers.filter(
        ({ status, body }) =>
          status === 200 && JSON.parse(body).albums.some((a: { albumId: string }) => a.albumId === user.album.albumId)
      );
      expect(own.map(({ location }) => location)).toHaveLength(1);
      user.location = own[0].location;
      const document = JSON.parse(own[0].body);
      expect(document.libraries.map((l: { libraryId: string }) => l.libraryId).sort()).toEqual([
        `smb-${user.name}`,
        `smb-${user.name}-dlna`
      ]);
      expect(own[0].body).not.toContain(password);
    }
    expect(users[0].location).not.toBe(users[1].location);
  });

  test('each plays a track of its SMB library through its own proxy', async () => {
    // one holds the proxy's usual port, the other listens elsewhere
    const held = users.map((user) => listeningPorts(user.profile.korvelPids()[0]));
    expect(held.filter((ports) => ports.has('41236'))).toHaveLength(1);
    expect([...held[0]].filter((port) => held[1].has(port))).toEqual([]);
    for (const user of users) {
      const s = user.session;
      expect(await searchTitles(s, 'Tidewater', LONG)).toEqual(['Tidewater Hymn']);
      expect(await playFoundTrack(s, LONG)).toBeGreaterThan(1);
      await s.invoke('stop');
    }
  });

  test("each imports the other's library from the address its server announced", async () => {
    // the addresses come from the first test
    expect(users.map((user) => user.location).filter(Boolean)).toHaveLength(2);
    for (const [user, other] of [users, [...users].reverse()]) {
      const s = user.session;
      await s.goto(`/app/import?src=${encodeURIComponent(withCode(other.location, other.code))}`);
      expect(await shownText(s, '[data-testid="import-peer-host"]', LONG)).toBe(new URL(other.location).host);
      await clickShown(s, '[data-testid="import-confirm"]');
      await shownText(s, '[data-testid="import-ready"]', LONG);
      const tables = await page<Record<string, Record<string, unknown>[]>>(s, 'tables');
      expect(tables.albums.map((album) => album.albumId)).toEqual(
        expect.arrayContaining([user.album.albumId, other.album.albumId])
      );
    }
  });
});
