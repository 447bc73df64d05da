// Backup and restore of a 20,000-track database in the real window: seconds and peak resident
// memory of the web process, beside the floor measured in the same run on the same records
// (JSON.stringify of the tables read, JSON.parse and Dexie bulkPut back).
// Run: bash bench/backup/run.sh
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Profile, Session, stopDisplay } from '../../tests/e2e/harness';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { SCHEMA_VERSION } from '../../web/library/database';

const ALBUMS = Number(process.env.ALBUMS ?? 2000);
const PER_ALBUM = 10;
const ROUNDS = Number(process.env.ROUNDS ?? 3);

/** Resets the process's peak resident size, so the next reading is the peak of one phase. */
function resetPeak(pid: number): void {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

function peakMb(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmHWM:\s+(\d+) kB/);
  return Number(line?.[1] ?? 0) / 1024;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const bundle = await buildPageBundle(fileURLToPath(new URL('./pageEntry.ts', import.meta.url)), 'KorvelBackupBench');
  const profile = new Profile();
  const s = await Session.start(profile);
  try {
    await s.execute(`${bundle}; return true;`);
    const call = <T>(name: string, ...args: unknown[]) => s.callPage<T>('korvelBackupBench', name, ...args);
    const tracks = await call<number>('fill', ALBUMS, PER_ALBUM, SCHEMA_VERSION);
    const folder = join(profile.localData, 'exports');
    const pid = profile.webProcess();
    const phases = ['backup', 'floorBackup', 'restore', 'floorRestore'] as const;
    const seconds: Record<string, number[]> = Object.fromEntries(phases.map((p) => [p, []]));
    const peaks: Record<string, number[]> = Object.fromEntries(phases.map((p) => [p, []]));
    for (let round = 0; round < ROUNDS; round++) {
      // the two sides alternate, so a busy moment of the machine falls on both alike
      for (const phase of phases) {
        resetPeak(pid);
        seconds[phase].push(await call<number>(phase, folder));
        peaks[phase].push(peakMb(pid));
      }
    }
    const size = statSync(join(folder, 'database.json')).size / 2 ** 20;
    console.log(`backup of ${tracks} tracks (${size.toFixed(1)} MiB of JSON), median of ${ROUNDS} rounds`);
    const row = (name: string, own: string, floor: string) =>
      console.log(
        `${name.padEnd(8)} ${median(seconds[own]).toFixed(2)} s (floor ${median(seconds[floor]).toFixed(2)} s, ratio ` +
          `${(median(seconds[own]) / median(seconds[floor])).toFixed(2)}); peak web process ${median(peaks[own]).toFixed(0)} MB ` +
          `(floor ${median(peaks[floor]).toFixed(0)} MB, ratio ${(median(peaks[own]) / median(peaks[floor])).toFixed(2)})`
      );
    row('backup', 'backup', 'floorBackup');
    row('restore', 'restore', 'floorRestore');
  } finally {
    await s.close();
    profile.remove();
    stopDisplay();
  }
}

await main();
