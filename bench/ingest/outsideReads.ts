// What a local file's tag read asks of the native side beyond the windows of its first call, by
// format: the reads the parser makes outside the windows, the requests they become and the bytes
// those bring, beside the bytes the parser itself asked for there (the least any request could
// bring). The files are those of the ingestion benchmark's library and one long track of each
// format (4 minutes by default, TRACK_SECONDS to change), made once and kept. Each file is read as
// a tag worker reads it: its windows at its format's sizes, the rest through `windowedReadAt`,
// here over the file in Node.
// Run: bash bench/ingest/run.sh outside [more files]   (LIBRARY=<folder> for another library)
import { closeSync, existsSync, fstatSync, mkdirSync, openSync, readSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { makeTrack } from '../../tests/fixtures/audioLibrary';
import { RandomAccessReader, windowedReadAt, windowsHeldAt } from '../../web/library/tags/RandomAccessReader';
import { completeOggDuration } from '../../web/library/tags/oggDuration';
import { mimeTypeForPath } from '../../web/library/tags/extension';
import { windowSizesFor } from '../../web/library/tags/windowSizes';
import { extensionOf, files } from './harderLibrary';

const here = fileURLToPath(new URL('.', import.meta.url));
const READ_EXTENSIONS = ['flac', 'm4a', 'mp3', 'ogg', 'opus', 'wma'];
const seconds = Number(process.env.TRACK_SECONDS ?? 240);
const { parseFromTokenizer } = await import(join(here, '../../web/node_modules/music-metadata/lib/core.js'));

interface Counts {
  files: number;
  windowBytes: number;
  parserReads: number;
  askedBytes: number;
  requests: number;
  fetchedBytes: number;
}

function bytesAt(fd: number, position: number, length: number): Uint8Array {
  const bytes = new Uint8Array(length);
  return bytes.subarray(0, readSync(fd, bytes, 0, length, position));
}

async function count(path: string, into: Counts): Promise<void> {
  const fd = openSync(path, 'r');
  try {
    const size = fstatSync(fd).size;
    const sizes = windowSizesFor(path);
    const head = bytesAt(fd, 0, Math.min(sizes.head, size));
    const tailStart = Math.max(head.length, size - sizes.tail);
    const tail = bytesAt(fd, tailStart, size - tailStart);
    const held = windowsHeldAt({ size, head, tail });
    const further = windowedReadAt(async (position, length) => {
      into.requests += 1;
      into.fetchedBytes += length;
      return bytesAt(fd, position, length);
    }, size);
    const reader = new RandomAccessReader(
      async (position, length) => {
        into.parserReads += 1;
        into.askedBytes += Math.max(0, Math.min(length, size - position));
        return held(position, length) ?? further(position, length);
      },
      { size, mimeType: mimeTypeForPath(path), path },
      undefined,
      held
    );
    const metadata = await parseFromTokenizer(reader, { skipCovers: true });
    await completeOggDuration(metadata.format, reader);
    into.files += 1;
    into.windowBytes += head.length + tail.length;
  } finally {
    closeSync(fd);
  }
}

function report(title: string, byFormat: Map<string, Counts>): void {
  console.log(title);
  for (const [format, c] of byFormat) {
    const per = (value: number) => value / c.files;
    const kib = (value: number) => (per(value) / 1024).toFixed(1);
    console.log(
      `  ${format}: ${c.files} files; windows ${kib(c.windowBytes)} KiB; outside them ${per(c.parserReads).toFixed(1)} parser reads ` +
        `asking ${kib(c.askedBytes)} KiB, ${per(c.requests).toFixed(2)} requests bringing ${kib(c.fetchedBytes)} KiB per file` +
        (c.askedBytes > 0 ? ` (${(c.fetchedBytes / c.askedBytes).toFixed(2)}x what was asked)` : '')
    );
  }
}

async function countAll(paths: string[]): Promise<Map<string, Counts>> {
  const byFormat = new Map<string, Counts>();
  for (const path of paths) {
    const format = extensionOf(path);
    const counts = byFormat.get(format) ?? {
      files: 0,
      windowBytes: 0,
      parserReads: 0,
      askedBytes: 0,
      requests: 0,
      fetchedBytes: 0
    };
    byFormat.set(format, counts);
    await count(path, counts);
  }
  return new Map([...byFormat].sort(([a], [b]) => a.localeCompare(b)));
}

const library = process.env.LIBRARY ?? resolve(here, '../../.cache/bench-ingest-harder-200x10');
if (existsSync(join(library, '.complete'))) {
  const paths = files(library).filter((path) => READ_EXTENSIONS.includes(extensionOf(path)));
  report(`the ingestion benchmark's library (${library}):`, await countAll(paths));
} else console.log(`no library at ${library} (bash bench/ingest/run.sh makes it)`);

const longDir = resolve(here, `../../.cache/bench-outside-reads-${seconds}s`);
mkdirSync(longDir, { recursive: true });
const tags = { title: 'A longer title – Björk', artist: 'Sigur Rós', album: 'Ágætis byrjun', track: '3', date: '1999' };
const long = READ_EXTENSIONS.map((format) => {
  const path = join(longDir, `long.${format}`);
  makeTrack(path, { file: '', seconds, tags });
  return path;
});
report(`one track of ${seconds} s of each format:`, await countAll(long));
const given = process.argv.slice(2);
if (given.length > 0) report('the files given:', await countAll(given));
