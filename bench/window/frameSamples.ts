// What the page's script ran in each long frame, as the script engine's own sampling profiler saw
// it: the window's processes get the engine options that expose the profiler to the page, the
// frame probe starts it, and at the end its samples (a stack every millisecond, stamped on the
// system's monotonic clock) are written to a file the web process names on its standard error.
// Each long frame then gets its samples: how many, the functions they stopped in, and the
// functions on their stacks. A long frame with few samples was not the page's script.
import { readFileSync } from 'node:fs';

/** The engine options that expose the profiler to the page's script. */
export const SAMPLING_ENV = { JSC_exposeProfilersOnGlobalObject: '1', JSC_useSamplingProfiler: '1' };

/** Run in the page with the frame probe: starts the profiler where the engine exposes it. */
export const PROFILER_START = `
  if (typeof __enableSamplingProfiler === 'function') __enableSamplingProfiler();
  return typeof __enableSamplingProfiler === 'function';`;

/** Run in the page at the end: the samples to a file, its name on the web process's standard error. */
export const PROFILER_DUMP = `
  if (typeof __dumpAndClearSamplingProfilerSamples === 'function') __dumpAndClearSamplingProfilerSamples();
  return true;`;

interface SampleFrame {
  name: string;
  sourceID: number;
  line: number;
  category: string;
}

interface Samples {
  traces: { timestamp: number; frames: SampleFrame[] }[];
  sources: { sourceID: number; url?: string; sourceURL?: string }[];
}

/** The monotonic clock less the wall clock, in ms, as this process reads both now. */
export const monotonicLessEpoch = () => Number(process.hrtime.bigint()) / 1e6 - Date.now();

/** The file of the last samples a web process wrote, as its standard error (`stderr`) names it. */
export function lastSamplesFile(stderr: string): string | undefined {
  const found = [...readFileSync(stderr, 'utf8').matchAll(/Dumped sampling profiler samples to (\S+)/g)];
  return found.at(-1)?.[1];
}

const top = (counts: Map<string, number>, n: number) =>
  [...counts]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([name, count]) => `${name} ${count}`)
    .join(', ');

/**
 * For each long frame (`[epoch ms of its start, ms]`), a line of what its samples ran: their
 * number, where they stopped (the innermost function) and the functions most often on their
 * stacks. `offset`: `monotonicLessEpoch()` as read beside the run.
 */
export function describeFrameSamples(file: string, long: [number, number][], offset: number): string[] {
  const samples = JSON.parse(readFileSync(file, 'utf8')) as Samples;
  const urls = new Map(samples.sources.map((s) => [s.sourceID, (s.url ?? s.sourceURL ?? '').split('/').pop() ?? '']));
  const label = (f: SampleFrame) => `${f.name || '(anonymous)'}@${urls.get(f.sourceID) ?? '?'}:${f.line}`;
  return long.map(([start, gap]) => {
    const inFrame = samples.traces.filter((t) => {
      const epoch = t.timestamp * 1000 - offset;
      return epoch >= start && epoch <= start + gap;
    });
    const self = new Map<string, number>();
    const onStack = new Map<string, number>();
    for (const trace of inFrame) {
      const innermost = trace.frames[0];
      const name = innermost ? label(innermost) : '(no script frame)';
      self.set(name, (self.get(name) ?? 0) + 1);
      for (const frame of new Set(trace.frames.map(label))) onStack.set(frame, (onStack.get(frame) ?? 0) + 1);
    }
    return `frame of ${gap.toFixed(0)} ms: ${inFrame.length} samples; stopped in ${top(self, 6) || '-'}; on the stack ${top(onStack, 14) || '-'}`;
  });
}
