// A media-server library on a MiniDLNA of the test's own (in a network namespace), added by its
// address and ingested by the interface's code in the real window: the description read with
// the web engine's DOM parser, SOAP through the shell's HTTP plugin, tags streamed from the server.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { endWindow, Profile, Session } from './harness';
import { buildUpnpBundle } from './upnp/bundle';
import type { MiniDlna } from '../fixtures/upnp/miniDlna';
import { startMediaServer } from './mediaServer';

let profile: Profile;
let s: Session;
let media: string;
let server: MiniDlna;
const isRoot = process.getuid?.() === 0;

const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelIngest', name, ...args);

beforeAll(async () => {
  if (!isRoot) return;
  ({ media, server } = await startMediaServer('korvel-upnp-e2e-'));
  profile = new Profile();
  s = await Session.start(profile);
  await s.addBundle(await buildUpnpBundle());
  await call('reset');
});

afterAll(async () => {
  await server?.close();
  await endWindow(s, profile, media);
});

describe.runIf(isRoot)('media-server library in the window', () => {
  test.each([
    ['a document that is not well-formed', '<root><device><friendlyName>x</device></root>', /not well-formed/],
    [
      'a document type declaration',
      '<!DOCTYPE root [<!ENTITY e "x">]><root><device><friendlyName>&e;</friendlyName></device></root>',
      /document type/
    ],
    ['no device element', '<root/>', /no device element/]
  ])('the web engine refuses a description with %s', async (_case, text, message) => {
    await expect(call('readDeviceDescription', text, 'http://192.168.1.2:8200/rootDesc.xml')).rejects.toThrow(message);
  });

  test('a MiniDLNA library added by its address ingests its albums', async () => {
    const added = await call<{ libraryId: string; friendlyName: string; deviceType: string }>(
      'addDlnaLibrary',
      server.ip
    );
    expect(added).toEqual({
      libraryId: server.udn,
      friendlyName: 'Korvel Test Server',
      deviceType: 'urn:schemas-upnp-org:device:MediaServer:1'
    });
    const run = await call<{ report: { scanned: { albums: number } }; warnings: unknown[] }>(
      'scanAndIngest',
      server.udn
    );
    expect(run.report.scanned.albums).toBe(3);
    expect(run.warnings).toEqual([]);
    const summary = await call<{
      albums: { title: string; albumartist: string; tracks: number; year?: number }[];
      tracks: { title: string }[];
      failed: unknown[];
    }>('summary');
    const byTitle = Object.fromEntries(summary.albums.map((album) => [album.title, album]));
    expect(Object.keys(byTitle).sort()).toEqual(['007', 'First Light', 'Two Discs']);
    expect(byTitle['First Light']).toMatchObject({ albumartist: 'Aurora Band', tracks: 3, year: 2001 });
    expect(byTitle['Two Discs']).toMatchObject({ tracks: 4 });
    expect(summary.tracks.map((t) => t.title)).toEqual(
      expect.arrayContaining(['Dawn & Dusk', '<Intro>', 'Café "Noir"', '1999'])
    );
    expect(summary.failed).toEqual([]);
  });
});
