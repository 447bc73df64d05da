// Adding a media-server library through its add page in the real window, against a MiniDLNA of
// the test's own in a network namespace: the typed address is checked, the description read,
// the record stored under the server's UDN, and the library scanned and ingested.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session, waitFor } from './harness';
import { clickShown, retype, shownText } from './libraryPages';
import type { MiniDlna } from '../fixtures/upnp/miniDlna';
import { startMediaServer } from './mediaServer';

let profile: Profile;
let s: Session;
let media: string;
let server: MiniDlna;
const isRoot = process.getuid?.() === 0;

async function typeAddress(address: string): Promise<void> {
  await retype(s, '[data-testid="library-lan-ip-input"]', address);
  await s.click('[data-testid="add-library-submit"]');
}

const storedLibraries = () =>
  s.execute<string[]>('return Object.keys(localStorage).filter((k) => k.startsWith("library:"))');

beforeAll(async () => {
  if (!isRoot) return;
  ({ media, server } = await startMediaServer('korvel-create-dlna-'));
  profile = new Profile();
  s = await Session.start(profile);
});

afterAll(async () => {
  await server?.close();
  await endWindow(s, profile, media);
});

describe.runIf(isRoot)('adding a media server from its page', () => {
  test('a malformed or silent address stores nothing; the server address adds, scans and ingests the library', async () => {
    await s.goto('/app/library/new/dlna');
    await clickShown(s, '[data-testid="library-lan-ip-input"]');
    await typeAddress(`${server.ip}/rootDesc.xml`);
    expect(await s.waitText('[data-testid="form-error"]')).toBe(
      'Enter a host name or IP address only, without scheme, port or path.'
    );
    // nothing listens on port 8200 of this computer's loopback
    await typeAddress('127.0.0.1');
    expect(await s.waitText('[data-testid="add-library-error"]')).toMatch(/.+/);
    expect(
      await s.execute(
        'return document.querySelector(\'[data-testid="library-lan-ip-input"]\').closest("label").querySelector(\'[data-testid="availability-dot"]\').dataset.state'
      )
    ).toBe('offline');
    expect(await storedLibraries()).toEqual([]);

    await typeAddress(server.ip);
    expect(await shownText(s, '[data-testid="folders-found"]', 30_000)).toBe('3');
    expect(await storedLibraries()).toEqual([`library:${server.udn}`]);
    const stored = await s.execute<Record<string, unknown>>(
      'return JSON.parse(localStorage.getItem(arguments[0]))',
      `library:${server.udn}`
    );
    expect(stored).toMatchObject({
      libraryId: server.udn,
      UDN: server.udn,
      type: 'dlna',
      ip: server.ip,
      friendlyName: 'Korvel Test Server',
      enabled: true,
      lanAvailable: true,
      href: `http://${server.ip}:8200/rootDesc.xml`,
      deviceType: 'urn:schemas-upnp-org:device:MediaServer:1'
    });

    await s.click('[data-testid="add-library-continue"]');
    await waitFor(
      'the library page',
      async () =>
        (await s.execute<string>('return location.pathname + location.search')) ===
          `/app/library/${encodeURIComponent(server.udn)}` || undefined
    );
    expect(await s.execute('return document.querySelector(\'[data-testid="library-lan-ip-input"]\').value')).toBe(
      server.ip
    );
    await waitFor(
      'the ingestion',
      async () => (await s.text('[data-testid="ingest-complete"]')) === '3' || undefined,
      40_000
    );
    await waitFor('the insights', async () => (await s.text('[data-testid="insights-albums"]')) === '3' || undefined);
  });
});
