// @vitest-environment happy-dom
// A media server laid out otherwise than MiniDLNA (Rygel, in a network namespace of its own)
// cannot be listed, and says so.
import 'fake-indexeddb/auto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { http, installByteRoute, isRoot } from '$testing/realServer';

vi.mock('$shell/native', async (original) => ({
  ...(await original<typeof import('$shell/native')>()),
  invoke: (cmd: string, args?: CommandArgs) => import('$testing/realServer').then((m) => m.route(cmd, args))
}));

import { makeMediaLibrary } from '../../../tests/fixtures/upnp/media';
import { startRygel, type Rygel } from '../../../tests/fixtures/upnp/rygel';
import { addLibrary } from '../registry.svelte';
import { listDlnaAlbumFolders } from './mediaServerSource';
import type { CommandArgs } from '$testing/commandArgs';

installByteRoute();

let media: string;
let server: Rygel;
const hasRygel = (() => {
  try {
    return execFileSync('sh', ['-c', 'command -v rygel']).length > 0;
  } catch {
    return false;
  }
})();

describe.runIf(isRoot && hasRygel)('a server of another layout', () => {
  beforeAll(async () => {
    media = mkdtempSync(join(tmpdir(), 'korvel-rygel-media-'));
    await makeMediaLibrary(media);
    server = await startRygel(media);
    addLibrary({ libraryId: 'uuid:rygel', type: 'dlna', ip: server.ip, href: `${server.base}/description.xml` });
  });

  afterAll(async () => {
    await server?.close();
    if (media) rmSync(media, { recursive: true, force: true });
  });

  test('fails to list with a message that names the server and the reason', async () => {
    http.sent.length = 0;
    await expect(listDlnaAlbumFolders({ libraryId: 'uuid:rygel' })).rejects.toThrow(
      `Media server at ${server.ip} is not laid out as MiniDLNA lays it out: it has no description at ${server.base}/rootDesc.xml (HTTP 404)`
    );
    expect(http.sent).toEqual([`GET ${server.base}/rootDesc.xml`]);
  });
});
