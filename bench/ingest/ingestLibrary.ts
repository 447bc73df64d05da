// Ingestion of a generated folder library of 2,000 mixed-format tracks in 200 albums, from an
// empty database, through the real window; beside it, in the same run, the same files' tags read
// by music-metadata's own parseFile in Node, one file after another. Run: bash bench/ingest/run.sh
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, Session, stopDisplay } from '../../tests/e2e/harness';
import { buildIngestBundle } from '../../tests/e2e/ingest/bundle';
import { makeBenchLibrary } from '../../tests/fixtures/audioLibrary';

const albums = Number(process.env.ALBUMS ?? 200);
const perAlbum = Number(process.env.TRACKS_PER_ALBUM ?? 10);

function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (name.startsWith('.')) return [];
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

async function main() {
  // KEEP_LIBRARY=<folder> makes the library there once and keeps it for later runs
  const kept = process.env.KEEP_LIBRARY;
  const root = kept ?? mkdtempSync(join(tmpdir(), 'korvel-bench-ingest-'));
  const profile = new Profile();
  let s: Session | undefined;
  try {
    if (!kept || !existsSync(join(root, '.templates'))) makeBenchLibrary(root, albums, perAlbum);
    const web = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../web');
    const { parseFile } = await import(join(web, 'node_modules/music-metadata/lib/index.js'));
    const paths = files(root);
    const tracks = paths.length;
    const t0 = performance.now();
    for (const path of paths) await parseFile(path);
    const referenceSeconds = (performance.now() - t0) / 1000;

    s = await Session.start(profile);
    // a whole library's ingestion is one script call: far longer than WebDriver's 30 s default
    await s.call('POST', '/timeouts', { script: 600_000 });
    await s.execute(`${await buildIngestBundle()}; return true;`);
    const call = <T>(name: string, ...args: unknown[]) => s!.callPage<T>('korvelIngest', name, ...args);
    await call('reset');
    await call('addFolderLibrary', 'bench', root);
    const run = await call<{ ms: number; warnings: unknown[] }>('scanAndIngest', 'bench');
    const summary = await call<{ tracks: unknown[]; albums: unknown[] }>('summary');
    const ingestSeconds = run.ms / 1000;
    console.log(`library: ${tracks} tracks in ${albums} albums (${summary.albums.length} albums, ${summary.tracks.length} tracks stored, ${run.warnings.length} warnings)`);
    console.log(`music-metadata parseFile, Node, serial: ${(paths.length / referenceSeconds).toFixed(0)} tracks/s`);
    console.log(`ingestion in the window (scan, fast and deep pass, records written): ${(tracks / ingestSeconds).toFixed(0)} tracks/s`);
    console.log(`ratio ingestion / parseFile: ${((tracks / ingestSeconds) / (paths.length / referenceSeconds)).toFixed(2)}`);
  } finally {
    await s?.close();
    profile.remove();
    stopDisplay();
    if (!kept) rmSync(root, { recursive: true, force: true });
  }
}

await main();
