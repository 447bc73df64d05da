// The sound side of the main-road tests: an album of generated tracks (each a tone of its own
// frequency with a little deterministic noise, so that every position in the album is told
// apart sample by sample), the output that SDL's disk driver writes, and the explanation of that
// output as pieces of the album signal.
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, openSync, readFileSync, readSync, statSync } from 'node:fs';
import { dirname } from 'node:path';
import { WAIT_SCALE } from './harness';

export const RATE = 48000;
export const CHANNELS = 2;
const BYTES_PER_FRAME = 4 * CHANNELS;

export interface ToneTrack {
  file: string;
  title: string;
  frequency: number;
  seconds: number;
}

export interface ToneAlbum {
  artist: string;
  album: string;
  tracks: ToneTrack[];
  /** Every track decoded as the player should play it, back to back (interleaved stereo floats). */
  signal: Float32Array;
  /** Frame offset of each track in `signal`. */
  starts: number[];
}

/** Writes a FLAC track: a stereo tone with noise at 48 kHz, 16 bits, tagged. */
function writeTone(path: string, track: ToneTrack, tags: Record<string, string>): void {
  mkdirSync(dirname(path), { recursive: true });
  const channel = (seed: number, phase: number) =>
    `0.35*sin(2*PI*${track.frequency}*t+${phase})+0.04*(random(${seed})-0.5)`;
  const args = [
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    `aevalsrc=${channel(0, 0)}|${channel(1, 1)}:s=${RATE}:d=${track.seconds}`
  ];
  args.push('-c:a', 'flac', '-sample_fmt', 's16');
  for (const [key, value] of Object.entries(tags)) args.push('-metadata', `${key}=${value}`);
  execFileSync('ffmpeg', [...args, path]);
}

/** The file decoded by FFmpeg to interleaved stereo floats at the output rate. */
export function decode(path: string): Float32Array {
  const raw = execFileSync(
    'ffmpeg',
    ['-loglevel', 'error', '-i', path, '-f', 'f32le', '-ac', String(CHANNELS), '-ar', String(RATE), '-'],
    {
      maxBuffer: 1 << 30
    }
  );
  return new Float32Array(raw.buffer, raw.byteOffset, raw.byteLength / 4).slice();
}

export function makeToneAlbum(
  folder: string,
  tracks: Omit<ToneTrack, 'file'>[],
  artist = 'Tone Quartet',
  album = 'Sine Works'
): ToneAlbum {
  const made: ToneTrack[] = tracks.map((track, i) => ({
    ...track,
    file: `${folder}/${String(i + 1).padStart(2, '0')} ${track.title}.flac`
  }));
  made.forEach((track, i) =>
    writeTone(track.file, track, {
      title: track.title,
      artist,
      album_artist: artist,
      album,
      track: `${i + 1}/${made.length}`,
      date: '2021',
      genre: 'Electronic'
    })
  );
  return { artist, album, tracks: made, ...albumSignal(made.map((track) => track.file)) };
}

/** The files decoded and joined back to back, with the frame offset of each. */
export function albumSignal(files: string[]): { signal: Float32Array; starts: number[] } {
  const decoded = files.map((file) => decode(file));
  const starts: number[] = [];
  let frames = 0;
  for (const d of decoded) {
    starts.push(frames);
    frames += d.length / CHANNELS;
  }
  const signal = new Float32Array(frames * CHANNELS);
  decoded.forEach((d, i) => signal.set(d, starts[i] * CHANNELS));
  return { signal, starts };
}

/** The file SDL's disk driver writes in real time: interleaved stereo floats. */
export class Capture {
  constructor(readonly file: string) {}

  /** Whole frames written so far (the driver truncates the file when it opens the device). */
  frames(): number {
    return existsSync(this.file) ? Math.floor(statSync(this.file).size / BYTES_PER_FRAME) : 0;
  }

  read(fromFrame = 0, toFrame = this.frames()): Float32Array {
    const count = Math.max(0, toFrame - fromFrame);
    if (count === 0) return new Float32Array(0);
    const bytes = Buffer.alloc(count * BYTES_PER_FRAME);
    const fd = openSync(this.file, 'r');
    try {
      readSync(fd, bytes, 0, bytes.length, fromFrame * BYTES_PER_FRAME);
    } finally {
      closeSync(fd);
    }
    return new Float32Array(bytes.buffer, bytes.byteOffset, count * CHANNELS);
  }

  /** The first frame at or after `fromFrame` that is not silent, or -1. */
  firstSound(fromFrame: number): number {
    const samples = this.read(fromFrame);
    for (let i = 0; i < samples.length; i++) if (samples[i] !== 0) return fromFrame + Math.floor(i / CHANNELS);
    return -1;
  }

  /** Polls the file until a frame after `fromFrame` sounds; answers the moment it was seen. */
  async waitForSound(fromFrame: number, ms = 15_000): Promise<{ frame: number; seenAt: number }> {
    const end = Date.now() + ms * WAIT_SCALE;
    let scanned = fromFrame;
    for (;;) {
      const written = this.frames();
      if (written < scanned) scanned = 0; // the device was opened again
      const frame = this.firstSound(scanned);
      if (frame >= 0) return { frame, seenAt: performance.now() };
      scanned = written;
      if (Date.now() > end) throw new Error('no sound reached the output');
      await new Promise((r) => setTimeout(r, 2));
    }
  }

  /** Waits until `seconds` more of output have been written after `fromFrame`. */
  async waitFrames(fromFrame: number, seconds: number): Promise<void> {
    const target = fromFrame + Math.round(seconds * RATE);
    const end = Date.now() + (seconds * 1000 + 10_000) * WAIT_SCALE;
    while (this.frames() < target) {
      if (Date.now() > end) throw new Error('the output stopped being written');
      await new Promise((r) => setTimeout(r, 20));
    }
  }
}

/** A stretch of output that equals the album signal from `source` on, for `frames` frames. */
export interface Piece {
  output: number;
  source: number;
  frames: number;
}

/** A stretch of sounding output that no position of the album signal explains. */
export interface Gap {
  output: number;
  frames: number;
}

export interface Explanation {
  pieces: Piece[];
  /** Sounding frames that no position of the album signal explains. */
  unexplained: number;
  /** The same frames as stretches, in output order. */
  gaps: Gap[];
  /** Silent frames (both channels exactly zero). */
  silent: number;
}

const TOLERANCE = 2e-4; // a few 16-bit steps: the gain stage may differ from 1 in its last bit
const PROBE = 48; // frames compared to find where a stretch comes from
/**
 * The player fades over 5 ms where it pauses, resumes and seeks: a faded stretch is the signal
 * scaled, which no piece explains. Counted in whole probes, one fade leaves at most this many
 * frames unexplained.
 */
export const FADE_SPAN = RATE * 0.005 + PROBE;

const close = (a: Float32Array, i: number, b: Float32Array, j: number) =>
  Math.abs(a[i] - b[j]) <= TOLERANCE && Math.abs(a[i + 1] - b[j + 1]) <= TOLERANCE;

function locate(output: Float32Array, at: number, signal: Float32Array): number {
  const frames = signal.length / CHANNELS;
  const outFrames = output.length / CHANNELS;
  const probe = Math.min(PROBE, outFrames - at);
  for (let s = 0; s + probe <= frames; s++) {
    if (!close(output, at * CHANNELS, signal, s * CHANNELS)) continue;
    let k = 1;
    while (k < probe && close(output, (at + k) * CHANNELS, signal, (s + k) * CHANNELS)) k++;
    if (k === probe) return s;
  }
  return -1;
}

/** Explains the output as silence and pieces of the album signal, in output order. */
export function explain(output: Float32Array, signal: Float32Array, maxUnexplained = 4096): Explanation {
  const frames = output.length / CHANNELS;
  const signalFrames = signal.length / CHANNELS;
  const pieces: Piece[] = [];
  const gaps: Gap[] = [];
  let unexplained = 0;
  let silent = 0;
  let i = 0;
  while (i < frames) {
    if (output[i * CHANNELS] === 0 && output[i * CHANNELS + 1] === 0) {
      silent++;
      i++;
      continue;
    }
    const source = locate(output, i, signal);
    if (source < 0) {
      // skip a probe's length: every failed search scans the whole signal
      const skip = Math.min(PROBE, frames - i);
      const gap = gaps.at(-1);
      if (gap && gap.output + gap.frames === i) gap.frames += skip;
      else gaps.push({ output: i, frames: skip });
      unexplained += skip;
      if (unexplained > maxUnexplained) break;
      i += skip;
      continue;
    }
    let n = 0;
    while (
      i + n < frames &&
      source + n < signalFrames &&
      close(output, (i + n) * CHANNELS, signal, (source + n) * CHANNELS)
    )
      n++;
    pieces.push({ output: i, source, frames: n });
    i += n;
  }
  return { pieces, unexplained, gaps, silent };
}

/**
 * Whether every gap of the output is a fade at a break between pieces: one that touches the piece
 * before it (the fade out of a pause or a seek) or the piece after it (the fade in of a resume or
 * a seek's target), or both, and lasts no longer than that many fades.
 */
export function onlyFadesUnexplained({ pieces, gaps }: Explanation): boolean {
  return gaps.every((gap) => {
    const fades =
      Number(pieces.some((p) => p.output + p.frames === gap.output)) +
      Number(pieces.some((p) => p.output === gap.output + gap.frames));
    return fades > 0 && gap.frames <= fades * FADE_SPAN;
  });
}

/** Seconds of CPU time (user and system) that the processes have used so far. */
export function cpuSeconds(pids: number[]): number {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]); // utime, stime
    } catch {
      // the process ended
    }
  }
  return ticks / 100; // USER_HZ
}

export const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
