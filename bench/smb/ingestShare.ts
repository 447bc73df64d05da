// Ingestion of one library from a loopback Samba share beside the same files from a local
// folder, in the same window and the same run: the share's ingestion reads every file through
// the SMB proxy by byte ranges, the local one through the file-system plugin. The rounds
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
    const ingest = async (libraryId: string) => {
      await call('reset');
      const run = await call<{ ms: number; warnings: unknown[] }>('scanAndIngest', libraryId);
      const { tracks } = await call<{ tracks: unknown[] }>('summary');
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
  } finally {
    await s?.close();
    profile.remove();
    stopDisplay();
    samba.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
