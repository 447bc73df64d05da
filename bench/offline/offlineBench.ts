// Offline download throughput: an album of about 200 MB served by a MiniDLNA of its own (in a
// network namespace) is downloaded through the queue in the real window (the interface asks,
// the shell's download command fetches and writes each file), beside curl fetching the same
// addresses one after another into files in the same run. The two sides alternate, so a busy
// moment of the machine falls on both alike; medians of ROUNDS rounds. Goal: at least 0.8x curl.
// Run: bash bench/offline/run.sh
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'vitest';
import { Profile, Session, stopDisplay } from '../../tests/e2e/harness';
import { buildPageBundle } from '../../tests/e2e/pageBundle';
import { ffmpegCached } from '../../tests/fixtures/audioLibrary';
import { startMiniDlna } from '../../tests/fixtures/upnp/miniDlna';

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const TRACKS = 10;
const SECONDS = 160; // white noise in stereo FLAC: about 20 MB a track, 200 MB in all
const TITLE = 'Heavy Album';

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function makeAlbum(folder: string): number {
  mkdirSync(folder, { recursive: true });
  let bytes = 0;
  for (let i = 1; i <= TRACKS; i++) {
    const path = join(folder, `${String(i).padStart(2, '0')} Noise.flac`);
    const tags = {
      title: `Noise ${i}`,
      artist: 'Noise Band',
      album_artist: 'Noise Band',
      album: TITLE,
      track: `${i}/${TRACKS}`
    };
    ffmpegCached(
      [],
      [
        '-f',
        'lavfi',
        '-i',
        `anoisesrc=d=${SECONDS}:c=white:r=44100:a=0.5:s=${i}`,
        '-ac',
        '2',
        '-c:a',
        'flac',
        ...Object.entries(tags).flatMap(([key, value]) => ['-metadata', `${key}=${value}`])
      ],
      path
    );
    bytes += statSync(path).size;
  }
  return bytes;
}

async function main() {
  if (process.getuid?.() !== 0) throw new Error('the benchmark needs root for the server namespace');
  const scratch = mkdtempSync(join(tmpdir(), 'korvel-offline-bench-'));
  const bytes = makeAlbum(join(scratch, 'served', 'Noise Band', TITLE));
  const server = await startMiniDlna(join(scratch, 'served'), TRACKS);
  const profile = new Profile();
  const s = await Session.start(profile);
  try {
    const bundle = await buildPageBundle(
      fileURLToPath(new URL('./pageEntry.ts', import.meta.url)),
      'KorvelOfflineBench'
    );
    await s.execute(`${bundle}; return true;`);
    // a download of the whole album is one script call
    await s.call('POST', '/timeouts', { script: 900_000 });
    await s.callPage('korvelIngest', 'reset');
    const { libraryId } = await s.callPage<{ libraryId: string }>('korvelIngest', 'addDlnaLibrary', server.ip);
    await s.callPage('korvelIngest', 'scanAndIngest', libraryId);
    await s.callPage('korvelAvailability', 'check', libraryId);
    const hrefs = await s.callPage<string[]>('korvelOfflineBench', 'hrefs', TITLE);
    if (hrefs.length !== TRACKS) throw new Error(`expected ${TRACKS} tracks, found ${hrefs.length}`);

    const curlFolder = join(scratch, 'curl');
    const korvel: number[] = [];
    const curl: number[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      await s.callPage('korvelOfflineBench', 'remove', TITLE);
      const { ms, rows } = await s.callPage<{ ms: number; rows: number }>('korvelOfflineBench', 'download', TITLE);
      if (rows !== TRACKS + 1) throw new Error(`the download stored ${rows} rows, not ${TRACKS + 1}`);
      korvel.push(ms);

      rmSync(curlFolder, { recursive: true, force: true });
      mkdirSync(curlFolder);
      const started = performance.now();
      // one process, the files one after another, as the queue fetches them
      execFileSync('curl', ['-sSf', ...hrefs.flatMap((href, i) => ['-o', join(curlFolder, String(i)), href])]);
      curl.push(performance.now() - started);
    }
    const mbps = (ms: number) => bytes / 2 ** 20 / (ms / 1000);
    console.log(
      `offline download of ${TRACKS} tracks, ${(bytes / 2 ** 20).toFixed(0)} MiB, median of ${ROUNDS} rounds`
    );
    console.log(`korvel ${mbps(median(korvel)).toFixed(1)} MiB/s (${(median(korvel) / 1000).toFixed(2)} s)`);
    console.log(`curl   ${mbps(median(curl)).toFixed(1)} MiB/s (${(median(curl) / 1000).toFixed(2)} s)`);
    console.log(`ratio  ${(median(curl) / median(korvel)).toFixed(2)}x curl's throughput (goal at least 0.80)`);
  } finally {
    await s.close();
    profile.remove();
    stopDisplay();
    await server.close();
    rmSync(scratch, { recursive: true, force: true });
  }
}

test('offline download throughput beside curl', main);
