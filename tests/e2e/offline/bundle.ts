// The offline tests' page entry as one script for the real window.
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPageBundle } from '../pageBundle';

const here = fileURLToPath(new URL('.', import.meta.url));

export function buildOfflineBundle(): Promise<string> {
  return buildPageBundle(resolve(here, 'pageEntry.ts'), 'KorvelOfflineBundle');
}
