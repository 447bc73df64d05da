// The ingestion page entry as one script for the real window.
import { fileURLToPath } from 'node:url';
import { buildPageBundle } from '../pageBundle';

export const buildIngestBundle = () =>
  buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelIngestBundle');
