// Where the window's memory lies, by process and by kind, read from /proc: each mapping of
// /proc/PID/smaps is given one kind (heap, malloc arenas, thread stacks, JIT code, libraries and
// their written data, fonts, shared buffers, the rest of the anonymous memory), and the program's
// resident pages are counted once across its processes (a library page that three processes map
// is one page of memory), which neither summed RSS (counts it three times) nor summed PSS (shares
// it with every other program on the machine that maps it) tells.
import { closeSync, openSync, readdirSync, readFileSync, readSync } from 'node:fs';
import { basename } from 'node:path';

const PAGE = 4096;

interface Mapping {
  start: number;
  end: number;
  perms: string;
  /** Offset of the mapping in its file, in bytes. */
  offset: number;
  /** `major:minor:inode` of the mapped file; '' for anonymous memory. */
  file: string;
  name: string;
  rssKb: number;
  pssKb: number;
  /** Private copies of the mapping's pages (for a file mapping: pages the process wrote to). */
  anonKb: number;
}

function readMappings(pid: number): Mapping[] {
  const mappings: Mapping[] = [];
  let current: Mapping | undefined;
  for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const header = /^([0-9a-f]+)-([0-9a-f]+) (\S+) ([0-9a-f]+) ([0-9a-f]+:[0-9a-f]+) (\d+)\s*(.*)$/.exec(line);
    if (header) {
      const [, start, end, perms, offset, device, inode, name] = header;
      current = {
        start: parseInt(start, 16),
        end: parseInt(end, 16),
        perms,
        offset: parseInt(offset, 16),
        file: inode === '0' ? '' : `${device}:${inode}`,
        name,
        rssKb: 0,
        pssKb: 0,
        anonKb: 0
      };
      mappings.push(current);
      continue;
    }
    const field = /^(Rss|Pss|Anonymous):\s+(\d+) kB/.exec(line);
    if (field && current) {
      const kb = Number(field[2]);
      if (field[1] === 'Rss') current.rssKb = kb;
      else if (field[1] === 'Pss') current.pssKb = kb;
      else current.anonKb = kb;
    }
  }
  return mappings;
}

/** The stack pointer of each thread that waits in a system call (a running thread shows none). */
function threadStackPointers(pid: number): number[] {
  const pointers: number[] = [];
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const fields = readFileSync(`/proc/${pid}/task/${tid}/syscall`, 'utf8').trim().split(' ');
      if (fields.length >= 9) pointers.push(parseInt(fields[7], 16));
    } catch {
      // the thread ended, or its system call may not be read
    }
  }
  return pointers;
}

/** How many threads of each name a process runs, the most common first. */
function threadNames(pid: number): [string, number][] {
  const counts = new Map<string, number>();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
      counts.set(name, (counts.get(name) ?? 0) + 1);
    } catch {
      // the thread ended
    }
  }
  return [...counts].sort((a, b) => b[1] - a[1]);
}

export const KINDS = [
  'heap ([heap], the main malloc arena)',
  'malloc arenas of other threads',
  'thread stacks',
  'JIT code',
  'other anonymous (engine allocator, script heaps)',
  'written library data (relocations, .bss)',
  'library code and read-only data',
  'fonts',
  'other mapped files (ICU data, caches, locales)',
  'shared buffers (memfd, shm, SysV, dri)'
] as const;
type Kind = (typeof KINDS)[number];

const isShared = (m: Mapping) =>
  m.perms[3] === 's' || /^\/(memfd:|dev\/shm\/|SYSV|dev\/dri\/)/.test(m.name) || m.name.startsWith('/dev/zero');
const isFont = (name: string) => /\/fonts?\/|\.(ttf|otf|ttc|pfb|woff2?)$/i.test(name);
const isLibrary = (name: string) => /\.so(\.[\d.]+)?$/.test(name) || /\/(korvel|WebKit\w*Process)$/.test(name);

/** The kind of each anonymous (not file-backed, not shared) mapping, by how the allocators lay them out. */
function anonymousKind(m: Mapping, i: number, all: Mapping[], stacks: Set<number>): Kind {
  const before = all[i - 1];
  const after = all[i + 1];
  if (m.name === '[heap]') return KINDS[0];
  if (m.name === '[stack]' || stacks.has(i)) return KINDS[2];
  // a thread stack made by the C library sits right above its guard page
  if (
    before &&
    before.end === m.start &&
    before.perms.startsWith('---') &&
    !before.file &&
    before.end - before.start <= 64 * 1024 &&
    m.perms.startsWith('rw')
  )
    return KINDS[2];
  if (m.perms[2] === 'x') return KINDS[3];
  // the C library's arenas of other threads: 64 MiB aligned reservations, written from the start
  const arena = 64 * 1024 * 1024;
  if (
    m.start % arena === 0 &&
    after &&
    after.start === m.end &&
    after.perms.startsWith('---') &&
    after.end - m.start === arena
  )
    return KINDS[1];
  // a library's .bss directly follows its last file mapping
  if (
    before &&
    before.end === m.start &&
    before.file &&
    before.perms.startsWith('rw') &&
    isLibrary(before.name) &&
    !m.name
  )
    return KINDS[5];
  return KINDS[4];
}

export interface ProcessAccount {
  pid: number;
  name: string;
  threads: number;
  threadNames: [string, number][];
  /** Stacks found among the mappings (a running thread's stack may be missed). */
  stacksFound: number;
  rssKb: number;
  pssKb: number;
  byKind: Map<Kind, { rssKb: number; pssKb: number }>;
  /** Resident kB per mapped file name (code and data together), with its PSS. */
  byFile: Map<string, { rssKb: number; pssKb: number }>;
}

export interface ProgramAccount {
  processes: ProcessAccount[];
  /** Resident memory of the whole program, each page counted once. */
  onceKb: number;
  /** The same, per kind. */
  onceByKind: Map<Kind, number>;
  /** Per file: resident once across the processes. */
  onceByFile: Map<string, number>;
}

/** Marks the file pages (not private copies) of `m` that are resident in `pid`, keyed by file and page. */
function residentFilePages(pagemap: number, m: Mapping, into: Set<number>): void {
  const pages = (m.end - m.start) / PAGE;
  const buffer = Buffer.alloc(Math.min(pages, 1 << 16) * 8);
  for (let done = 0; done < pages;) {
    const n = Math.min(pages - done, buffer.length / 8);
    readSync(pagemap, buffer, 0, n * 8, (m.start / PAGE + done) * 8);
    for (let i = 0; i < n; i++) {
      const high = buffer.readUInt32LE(i * 8 + 4);
      // bit 63: present; bit 61: a page of the file (or shared memory), not a private copy
      if (high & 0x80000000 && high & 0x20000000) into.add(m.offset / PAGE + done + i);
    }
    done += n;
  }
}

/** The account of the given processes of one program. */
export function accountOf(pids: number[]): ProgramAccount {
  const processes: ProcessAccount[] = [];
  const onceByKind = new Map<Kind, number>(KINDS.map((k) => [k, 0]));
  // file pages resident in any of the processes, per file and kind
  const filePages = new Map<string, { kind: Kind; name: string; pages: Set<number> }>();
  for (const pid of pids) {
    const mappings = readMappings(pid);
    const pointers = threadStackPointers(pid);
    const stacks = new Set<number>();
    mappings.forEach((m, i) => {
      if (pointers.some((sp) => sp >= m.start && sp < m.end)) stacks.add(i);
    });
    const byKind = new Map<Kind, { rssKb: number; pssKb: number }>(KINDS.map((k) => [k, { rssKb: 0, pssKb: 0 }]));
    const byFile = new Map<string, { rssKb: number; pssKb: number }>();
    const add = (kind: Kind, rssKb: number, pssKb: number) => {
      const entry = byKind.get(kind)!;
      entry.rssKb += rssKb;
      entry.pssKb += pssKb;
    };
    let stacksFound = 0;
    const pagemap = openSync(`/proc/${pid}/pagemap`, 'r');
    try {
      mappings.forEach((m, i) => {
        if (m.rssKb === 0) return;
        if (!m.file && !isShared(m)) {
          const kind = anonymousKind(m, i, mappings, stacks);
          if (kind === KINDS[2]) stacksFound++;
          add(kind, m.rssKb, m.pssKb);
          onceByKind.set(kind, onceByKind.get(kind)! + m.rssKb);
          return;
        }
        const kind: Kind = isShared(m) ? KINDS[9] : isFont(m.name) ? KINDS[7] : isLibrary(m.name) ? KINDS[6] : KINDS[8];
        // pages a process wrote to are its own copies: written data, counted per process
        const ownPss = m.rssKb > 0 ? (m.pssKb * m.anonKb) / m.rssKb : 0;
        if (m.anonKb > 0) {
          add(KINDS[5], m.anonKb, ownPss);
          onceByKind.set(KINDS[5], onceByKind.get(KINDS[5])! + m.anonKb);
        }
        add(kind, m.rssKb - m.anonKb, m.pssKb - ownPss);
        const name = basename(m.name) || m.file;
        const file = byFile.get(name) ?? { rssKb: 0, pssKb: 0 };
        file.rssKb += m.rssKb;
        file.pssKb += m.pssKb;
        byFile.set(name, file);
        const key = m.file || `${pid}:${m.start}`;
        const entry = filePages.get(key) ?? { kind, name, pages: new Set<number>() };
        residentFilePages(pagemap, m, entry.pages);
        filePages.set(key, entry);
      });
    } finally {
      closeSync(pagemap);
    }
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kbOf = (field: string) => Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    const names = threadNames(pid);
    processes.push({
      pid,
      name: basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]),
      threads: names.reduce((sum, [, n]) => sum + n, 0),
      threadNames: names,
      stacksFound,
      rssKb: kbOf('Rss'),
      pssKb: kbOf('Pss'),
      byKind,
      byFile
    });
  }
  const onceByFile = new Map<string, number>();
  for (const { kind, name, pages } of filePages.values()) {
    const kb = (pages.size * PAGE) / 1024;
    onceByKind.set(kind, onceByKind.get(kind)! + kb);
    onceByFile.set(name, (onceByFile.get(name) ?? 0) + kb);
  }
  const onceKb = [...onceByKind.values()].reduce((a, b) => a + b, 0);
  return { processes, onceKb, onceByKind, onceByFile };
}

const mb = (kb: number) => (kb / 1024).toFixed(1);

/** The account as a table: one row per kind, a column per process (RSS / PSS) and the program's pages counted once. */
export function describeAccount(label: string, account: ProgramAccount, topFiles = 10): string {
  const processes = [...account.processes].sort((a, b) => b.rssKb - a.rssKb);
  const header = ['kind (MB)', ...processes.map((p) => `${p.name} RSS / PSS`), 'program, counted once'];
  const rows: string[][] = KINDS.map((kind) => [
    kind,
    ...processes.map((p) => `${mb(p.byKind.get(kind)!.rssKb)} / ${mb(p.byKind.get(kind)!.pssKb)}`),
    mb(account.onceByKind.get(kind)!)
  ]);
  rows.push(['whole process', ...processes.map((p) => `${mb(p.rssKb)} / ${mb(p.pssKb)}`), mb(account.onceKb)]);
  const lines = [`memory account ${label}:`, table(header, rows)];
  const files = [...account.onceByFile].sort((a, b) => b[1] - a[1]).slice(0, topFiles);
  lines.push(
    table(
      ['mapped file (MB)', ...processes.map((p) => `${p.name} RSS / PSS`), 'its pages counted once'],
      files.map(([name, onceKb]) => [
        name,
        ...processes.map((p) => {
          const f = p.byFile.get(name);
          return f ? `${mb(f.rssKb)} / ${mb(f.pssKb)}` : '-';
        }),
        mb(onceKb)
      ])
    )
  );
  for (const p of processes)
    lines.push(
      `threads of ${p.name}: ${p.threads} (${p.threadNames
        .slice(0, 8)
        .map(([n, c]) => `${n} ${c}`)
        .join(', ')}); stack mappings found ${p.stacksFound}`
    );
  return lines.join('\n');
}

function table(header: string[], rows: string[][]): string {
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (cells: string[]) => '| ' + cells.map((c, i) => c.padEnd(widths[i])).join(' | ') + ' |';
  return [line(header), '|' + widths.map((w) => '-'.repeat(w + 2)).join('|') + '|', ...rows.map(line)].join('\n');
}
