// The same JavaScript timed in any engine: the tag reader's parse of files already in memory
// (the reader class and parser calls of the ingestion) and three small loops that isolate what
// the parse does most (awaits, building strings, walking bytes). Nothing here touches a DOM, a
// file or the bridge, so one bundle of it runs in JavaScriptCore's own shell, in Node, on the
// window's main thread and in a worker of the window, and the figures compare the engines alone.
import { parseFromTokenizer } from 'music-metadata';
import { RandomAccessReader, windowsHeldAt } from '../../web/library/tags/RandomAccessReader';
import { completeOggDuration } from '../../web/library/tags/oggDuration';

/** One file's bytes (its first and last bytes, enough for its tags) and what it is. */
export interface ProbeFile {
  name: string;
  mimeType: string;
  size: number;
  head: Uint8Array;
  tail: Uint8Array;
}

const now = (): number => {
  const clock = globalThis as unknown as { performance?: { now(): number }; preciseTime?: () => number };
  return clock.performance ? clock.performance.now() : clock.preciseTime!() * 1000;
};

/**
 * The file's reader as the ingestion makes it: reads inside the windows answered from memory,
 * `held` without a promise per read (as now) or through the reader's `readAt` (as before).
 */
function readerOf(file: ProbeFile, held: boolean): RandomAccessReader {
  const inWindows = windowsHeldAt(file);
  return new RandomAccessReader(
    async (position, length) => {
      const bytes = inWindows(position, length);
      if (!bytes) throw new Error(`${file.name}: read outside the windows at ${position}`);
      return bytes;
    },
    { size: file.size, mimeType: file.mimeType, path: file.name },
    undefined,
    held ? inWindows : undefined
  );
}

async function parseOnce(file: ProbeFile, held: boolean): Promise<void> {
  const reader = readerOf(file, held);
  const metadata = await parseFromTokenizer(reader, { skipCovers: true });
  await completeOggDuration(metadata.format, reader);
}

async function meanMs(work: () => Promise<unknown> | unknown, warm: number, times: number): Promise<number> {
  for (let at = 0; at < warm; at++) await work();
  const t0 = now();
  for (let at = 0; at < times; at++) await work();
  return (now() - t0) / times;
}

/** Where the loops leave their results, so no engine can drop them as unused. */
const kept = { sink: 0 };

/** 10,000 awaits of settled promises, as a tokenizer's reads over memory make them. */
async function awaits(): Promise<void> {
  for (let at = 0; at < 10_000; at++) kept.sink += await Promise.resolve(at);
}

/** 2,000 short strings built a character at a time, as tag text decoding does. */
function strings(): void {
  for (let at = 0; at < 2_000; at++) {
    let text = '';
    for (let c = 0; c < 24; c++) text += String.fromCharCode(65 + ((at + c) % 26));
    kept.sink += text.length;
  }
}

/** A sum over 256 KiB of bytes. */
const bytes = new Uint8Array(256 * 1024).map((_, at) => at & 0xff);
function byteLoop(): void {
  let sum = 0;
  for (let at = 0; at < bytes.length; at++) sum = (sum + bytes[at]) | 0;
  kept.sink += sum;
}

/** Mean milliseconds of each file's parse and of each loop, after `warm` untimed runs. */
export async function probe(files: ProbeFile[], times = 100, warm = 20): Promise<Record<string, number>> {
  const ms: Record<string, number> = {};
  for (const file of files) {
    ms[file.name] = await meanMs(() => parseOnce(file, true), warm, times);
    ms[`${file.name} via readAt`] = await meanMs(() => parseOnce(file, false), warm, times);
  }
  ms['10k awaits'] = await meanMs(awaits, warm, times);
  ms['2k strings'] = await meanMs(strings, warm, times);
  ms['256 KiB byte loop'] = await meanMs(byteLoop, warm, times);
  return ms;
}

/** Base64 without atob or Buffer (the engine's shell has neither). */
export function fromBase64(text: string): Uint8Array {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const values = new Uint8Array(128);
  for (let at = 0; at < alphabet.length; at++) values[alphabet.charCodeAt(at)] = at;
  const clean = text.replace(/=+$/, '');
  const out = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let bits = 0;
  let count = 0;
  let at = 0;
  for (let index = 0; index < clean.length; index++) {
    bits = (bits << 6) | values[clean.charCodeAt(index)];
    count += 6;
    if (count >= 8) {
      count -= 8;
      out[at++] = (bits >> count) & 0xff;
    }
  }
  return out;
}

/** What travels into an engine: the files with their bytes in base64. */
export interface ProbeFileText {
  name: string;
  mimeType: string;
  size: number;
  head: string;
  tail: string;
}

export const probeFromText = (files: ProbeFileText[], times?: number, warm?: number) =>
  probe(
    files.map((file) => ({ ...file, head: fromBase64(file.head), tail: fromBase64(file.tail) })),
    times,
    warm
  );

/** Every file parsed `times` times, held or through readAt only: for timing a whole process's CPU. */
export async function parseAllFromText(files: ProbeFileText[], held: boolean, times: number): Promise<void> {
  const decoded = files.map((file) => ({ ...file, head: fromBase64(file.head), tail: fromBase64(file.tail) }));
  for (let at = 0; at < times; at++) for (const file of decoded) await parseOnce(file, held);
}

(globalThis as Record<string, unknown>).korvelEngineProbe = { probe, probeFromText, parseAllFromText };
