// A MiniDLNA of the test's own, serving the test media library from a scratch folder of its own
// (in a network namespace that the fixture makes). `close` the server, then remove `media`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeMediaLibrary } from '../fixtures/upnp/media';
import { startMiniDlna, type MiniDlna } from '../fixtures/upnp/miniDlna';

export async function startMediaServer(prefix: string): Promise<{ media: string; server: MiniDlna }> {
  const media = mkdtempSync(join(tmpdir(), prefix));
  try {
    return { media, server: await startMiniDlna(media, await makeMediaLibrary(media)) };
  } catch (error) {
    rmSync(media, { recursive: true, force: true });
    throw error;
  }
}
