// The LAN search of a media-server library's page in the real window, against a real MiniDLNA
// whose address has changed since the library was added: the page shows the search button, a
// press finds the server by its UDN on the network and the library takes the address it answered
// from. The search sends a multicast datagram, so this runs only inside the namespace that
// pages/run-welcome-netns.sh creates (its default route leads to the server's namespace).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { MiniDlna } from '../../fixtures/upnp/miniDlna';
import { endWindow, Profile, Session, waitFor } from '../harness';
import { clickShown, reloadAt } from '../libraryPages';
import { startMediaServer } from '../mediaServer';
import { inWelcomeNamespace, setDefaultRoute } from '../pages/welcomeNetwork';

let media: string | undefined;
let server: MiniDlna | undefined;
let profile: Profile | undefined;
let s: Session;

beforeAll(async () => {
  if (!inWelcomeNamespace()) return;
  ({ media, server } = await startMediaServer('korvel-lan-search-'));
  setDefaultRoute(server.ip);
  profile = new Profile();
  s = await Session.start(profile);
  await waitFor('online', async () => ((await s.execute<boolean>('return navigator.onLine')) ? true : undefined));
});

afterAll(async () => {
  if (!inWelcomeNamespace()) return;
  await endWindow(s, profile);
  setDefaultRoute(undefined);
  await server?.close();
  await endWindow(undefined, undefined, media);
});

const storedIp = (udn: string) =>
  s.execute<string | undefined>('return JSON.parse(localStorage.getItem(arguments[0]) ?? "{}").ip', `library:${udn}`);

describe.runIf(inWelcomeNamespace())('the LAN search of a media-server library page', () => {
  test('a library whose server moved finds it again by its UDN and keeps the new address', async () => {
    const udn = server!.udn;
    // an address of the server's own network where nothing answers: where the server was before
    const stale = server!.ip.replace(/\.\d+$/, '.77');
    const record = {
      libraryId: udn,
      UDN: udn,
      type: 'dlna',
      enabled: true,
      friendlyName: 'Korvel Test Server',
      ip: stale
    };
    await reloadAt(s, '/app', 'body', { storage: { [`library:${udn}`]: JSON.stringify(record) } });
    await s.goto(`/app/library/${encodeURIComponent(udn)}`);
    await waitFor('the stale address on the page', async () =>
      (await s.execute<string>(
        'return document.querySelector(\'[data-testid="library-lan-ip-input"]\')?.value ?? ""'
      )) === stale
        ? true
        : undefined
    );
    await clickShown(s, '[data-testid="library-lan-scan"]', 30_000);
    await waitFor(
      'the address the server answered from',
      async () => ((await storedIp(udn)) === server!.ip ? true : undefined),
      60_000
    );
    expect(await s.execute('return document.querySelector(\'[data-testid="library-lan-ip-input"]\').value')).toBe(
      server!.ip
    );
    await s.screenshot('library-lan-search-found');
  });
});
