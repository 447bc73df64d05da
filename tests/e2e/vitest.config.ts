import { relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { BaseSequencer, type TestSpecification } from 'vitest/node';

const here = fileURLToPath(new URL('.', import.meta.url));

/**
 * Rough seconds of the longest files on a quiet machine, for splitting the files into shards of
 * about the same length (scripts/test.sh runs the shards side by side); any other file counts as
 * TYPICAL_SECONDS. Only the balance depends on these figures, never what runs or passes.
 */
const SECONDS: Record<string, number> = {
  'remote/relay-diagnostics.e2e.ts': 75,
  'main-road.e2e.ts': 70,
  'covers/covers.e2e.ts': 30,
  'frame.e2e.ts': 27,
  'pages-settings.e2e.ts': 27,
  'pages-home-browse.e2e.ts': 25,
  'renderer/media-renderer.e2e.ts': 25,
  'availability.e2e.ts': 20,
  'backup/backup.e2e.ts': 20,
  'pages-album.e2e.ts': 18
};
const TYPICAL_SECONDS = 8;

/** Shards by time: the longest file first into the shard with the least time so far. */
class TimedShards extends BaseSequencer {
  override async shard(files: TestSpecification[]): Promise<TestSpecification[]> {
    const { index, count } = this.ctx.config.shard!;
    const name = (file: TestSpecification) => relative(here, file.moduleId);
    const seconds = (file: TestSpecification) => SECONDS[name(file)] ?? TYPICAL_SECONDS;
    const longestFirst = [...files].sort((a, b) => seconds(b) - seconds(a) || name(a).localeCompare(name(b)));
    const totals = new Array<number>(count).fill(0);
    const mine: TestSpecification[] = [];
    for (const file of longestFirst) {
      const least = totals.indexOf(Math.min(...totals));
      totals[least] += seconds(file);
      if (least === index - 1) mine.push(file);
    }
    return mine;
  }
}

// The real window under Xvfb, one Korvel process at a time in one run; shards of the files may
// run side by side, each in a network namespace of its own (run-home-netns.sh).
export default defineConfig({
  test: {
    include: ['**/*.e2e.ts'],
    fileParallelism: false,
    sequence: { sequencer: TimedShards },
    // A worker thread answers the runner within one process; a forked worker's updates miss the
    // runner's fixed 60 s reply time-out while a long window test runs on a loaded machine.
    pool: 'threads',
    // Bounds only catch hangs: CI may run this on two busy cores, where a window session with its
    // ingestion takes minutes.
    testTimeout: 600_000,
    hookTimeout: 300_000
  }
});
