// The availability and address page entry as one script for the real window, with the renderer
// selection fixed to the computer's own player.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPageBundle } from '../pageBundle';

const here = fileURLToPath(new URL('.', import.meta.url));

export function buildAvailabilityBundle(): Promise<string> {
  return buildPageBundle(resolve(here, 'pageEntry.ts'), 'KorvelAvailabilityBundle', {
    // every playback module the library reaches answers the selection of the local player
    aliases: [{ find: /^\$playback(\/.*)?$/, replacement: resolve(here, 'localRenderer.ts') }]
  });
}
