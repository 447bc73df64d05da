// The CPU time of a process's threads from their scheduler accounts (nanoseconds, unlike the
// clock ticks of /proc/<pid>/stat): hardly swayed by the machine's load.
import { readFileSync, readdirSync } from 'node:fs';

/** One thread of a process: its name, the CPU time it has used in ms, and its nice value. */
export interface ThreadCpu {
  name: string;
  ms: number;
  nice: number;
}

/** The threads of a process as they stand; none once it has ended. */
export function threadsOf(pid: number): ThreadCpu[] {
  let tasks: string[];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return []; // the process has ended
  }
  const threads: ThreadCpu[] = [];
  for (const task of tasks) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const nice = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[16]);
      const ns = Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]);
      threads.push({ name, ms: ns / 1e6, nice });
    } catch {
      // a thread that ended meanwhile
    }
  }
  return threads;
}

/** The CPU time each thread of a process has used, in ms, summed by thread name. */
export function threadCpuMs(pid: number): Map<string, number> {
  const byName = new Map<string, number>();
  for (const { name, ms } of threadsOf(pid)) byName.set(name, (byName.get(name) ?? 0) + ms);
  return byName;
}

/** The web process's main thread, as the engine names it. */
export const PAGE_THREAD = 'WebKitWebProces';
