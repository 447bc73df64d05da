// Ingestion of one library from a loopback Samba share beside the same files from a local
// folder, in the same window and the same run: the share's ingestion reads every file's windows
// from the share (the native side's SMB reader processes), the local one through the file-system
// plugin. The rounds
// alternate which source goes first; the median of share time / local time is the figure.
// Run inside a network namespace with a home-network address (the proxy announces one):
// bash bench/smb/run-ingest.sh
import { existsSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, type Session, stopDisplay } from '../../tests/e2e/harness';
import { buildIngestBundle } from '../../tests/e2e/ingest/bundle';
import { Samba, SMB_PASSWORD, SMB_USER, startSmbSession } from '../../tests/e2e/ingest/samba';
import { makeHarderLibrary } from '../ingest/harderLibrary';

const albums = Number(process.env.ALBUMS ?? 60);
const perAlbum = Number(process.env.TRACKS_PER_ALBUM ?? 10);
const rounds = Number(process.env.ROUNDS ?? 4);
const here = fileURLToPath(new URL('.', import.meta.url));
/**
 * Stored records as text that two ingestions of the same files share: sorted, without the times
 * they were written at.
 */
function storedText(records: unknown): string {
  const stamps = new Set(['createdAt', 'updatedAt', 'importedAt', 'indexedAt']);
  const sorted = (value: unknown): unknown => {
    if (Array.isArray(value)) return value.map(sorted);
    if (value === null || typeof value !== 'object') return value;
    return Object.fromEntries(
      Object.keys(value)
        .filter((key) => !stamps.has(key))
        .sort()
        .map((key) => [key, sorted((value as Record<string, unknown>)[key])])
    );
  };
  const { tracks, albums } = records as { tracks: unknown[]; albums: unknown[] };
  const lines = (list: unknown[]) => list.map((record) => JSON.stringify(sorted(record))).sort();
  return [...lines(albums), ...lines(tracks)].join('\n') + '\n';
}
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const root = process.env.LIBRARY ?? resolve(here, `../../.cache/bench-ingest-harder-${albums}x${perAlbum}`);
  if (!existsSync(join(root, '.complete'))) await makeHarderLibrary(root, albums, perAlbum);
  const scratch = mkdtempSync(join(tmpdir(), 'korvel-bench-smb-ingest-'));
  const samba = new Samba(scratch, { name: 'music', path: root });
  await samba.start();
  const profile = new Profile();
  // the library lies outside the profile's scratch folder: recorded as chosen in the folder dialog
  writeFileSync(join(profile.configDir, 'chosen-folders.json'), JSON.stringify([realpathSync(root)]), { mode: 0o600 });
  let s: Session | undefined;
  const ratios: number[] = [];
  try {
    s = await startSmbSession(profile);
    await s.call('POST', '/timeouts', { script: 600_000 });
    await s.execute(`${await buildIngestBundle()}; return true;`);
    const call = <T>(name: string, ...args: unknown[]) => s!.callPage<T>('korvelIngest', name, ...args);
    await call('addFolderLibrary', 'local', root);
    await call('addSmbLibrary', {
      libraryId: 'share',
      host: '127.0.0.1',
      port: samba.port,
      share: 'music',
      username: SMB_USER,
      password: SMB_PASSWORD,
      friendlyName: 'Share'
    });
    const stored: Record<string, string> = {};
    const ingest = async (libraryId: string) => {
      await call('reset');
      const run = await call<{ ms: number; warnings: unknown[] }>('scanAndIngest', libraryId);
      const { tracks } = await call<{ tracks: unknown[] }>('summary');
      stored[libraryId] = storedText(await call('storedRecords'));
      return {
        seconds: run.ms / 1000,
        tracks: tracks.length,
        warnings: run.warnings.length
      };
    };
    for (let round = 1; round <= rounds; round++) {
      const shareFirst = round % 2 === 0;
      const first = await ingest(shareFirst ? 'share' : 'local');
      const second = await ingest(shareFirst ? 'local' : 'share');
      const [share, local] = shareFirst ? [first, second] : [second, first];
      ratios.push(share.seconds / local.seconds);
      console.log(
        `round ${round} (${shareFirst ? 'share first' : 'local first'}, load ${loadavg()[0].toFixed(1)}): ` +
          `local ${local.seconds.toFixed(2)} s (${local.tracks} tracks, ${local.warnings} warnings), ` +
          `share ${share.seconds.toFixed(2)} s (${share.tracks} tracks, ${share.warnings} warnings); ` +
          `share / local ${(share.seconds / local.seconds).toFixed(2)}`
      );
    }
    console.log(`share ingestion / local ingestion, median of ${rounds}: ${median(ratios).toFixed(2)}`);
    // RECORDS_OUT=<file>: the share's stored tracks and albums of the last round, for comparing
    // the records of two builds
    if (process.env.RECORDS_OUT) writeFileSync(process.env.RECORDS_OUT, stored.share);
  } finally {
    await s?.close();
    profile.remove();
    stopDisplay();
    samba.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
