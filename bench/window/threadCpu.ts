// The CPU time of a process's threads from their scheduler accounts (nanoseconds, unlike the
// clock ticks of /proc/<pid>/stat): hardly swayed by the machine's load.
import { readFileSync, readdirSync } from 'node:fs';

/** The CPU time each thread of a process has used, in ms, summed by thread name. */
export function threadCpuMs(pid: number): Map<string, number> {
  const byName = new Map<string, number>();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
      const ns = Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      byName.set(name, (byName.get(name) ?? 0) + ns / 1e6);
    } catch {
      // a thread that ended meanwhile
    }
  }
  return byName;
}

/** The web process's main thread, as the engine names it. */
export const PAGE_THREAD = 'WebKitWebProces';
