// Test support for the tests against a real MiniDLNA: the fixture's music (its big album
// included) in a temporary folder, served by MiniDLNA in a network namespace of its own and
// added as a media-server library. The test file routes `$shell/native` through realServer.ts
// (its vi.mock line stays in the file) and calls `serveMiniDlnaLibrary` inside its describe block.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll } from 'vitest';
import { makeMediaLibrary } from '../../tests/fixtures/upnp/media';
import { startMiniDlna, type MiniDlna } from '../../tests/fixtures/upnp/miniDlna';
import { addLibrary } from '$library/registry.svelte';

/** Filled in before the block's first test: the served folder and its server. */
export interface ServedLibrary {
  media: string;
  server: MiniDlna;
}

/**
 * Starts MiniDLNA over a new folder of the fixture's music before the block's tests and adds it
 * as a library named by the server's UDN; ends the server and removes the folder after them.
 */
export function serveMiniDlnaLibrary(folderPrefix: string): ServedLibrary {
  const served = {} as ServedLibrary;
  // MiniDLNA indexes the fixture's files before the tests start: minutes on a loaded machine.
  beforeAll(async () => {
    served.media = mkdtempSync(join(tmpdir(), folderPrefix));
    served.server = await startMiniDlna(served.media, await makeMediaLibrary(served.media, { bigAlbum: true }));
    addLibrary({
      libraryId: served.server.udn,
      type: 'dlna',
      ip: served.server.ip,
      href: served.server.descriptionUrl,
      friendlyName: 'Korvel Test Server'
    });
  }, 600_000);

  afterAll(async () => {
    await served.server?.close();
    if (served.media) rmSync(served.media, { recursive: true, force: true });
  });
  return served;
}
