// Small display helpers, guards and conversions shared by every part of the interface.

const CODEC_LABELS: ReadonlyArray<{ keywords: string[]; label: string }> = [
  { keywords: ['mpeg', 'layer 3'], label: 'MP3' },
  { keywords: ['flac'], label: 'FLAC' },
  { keywords: ['alac'], label: 'ALAC' },
  { keywords: ['aac'], label: 'AAC' }
];

/** Display label of a codec text from the tags: the first row whose keywords all occur. */
export function codecLabel(codec?: string | null): string {
  if (!codec) return '';
  const lower = codec.toLowerCase();
  const row = CODEC_LABELS.find((r) => r.keywords.every((k) => lower.includes(k)));
  return row ? row.label : codec.toUpperCase();
}

export function toArray<T>(value: T | T[]): T[] {
  return Array.isArray(value) ? value : [value];
}

export function toSet<T>(value: T | T[]): Set<T> {
  return new Set(toArray(value));
}

/** Standard base64 with padding; converted in slices so large arrays do not overflow the stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  const slices: string[] = [];
  for (let i = 0; i < bytes.length; i += 8192) slices.push(String.fromCharCode(...bytes.subarray(i, i + 8192)));
  return btoa(slices.join(''));
}

const two = (n: number) => String(n).padStart(2, '0');

/** HH:MM:SS of whole seconds; negative values count as 0, hours are not wrapped. */
export function formatSeconds(seconds: number): string {
  const t = Math.max(0, Math.floor(seconds));
  return `${two(Math.floor(t / 3600))}:${two(Math.floor((t % 3600) / 60))}:${two(t % 60)}`;
}

/** "{m} min" below an hour, else "{h} hr {r} min"; minutes rounded half up. Not translated. */
export function formatMinutes(seconds: number): string {
  const m = Math.round(seconds / 60);
  if (m < 60) return `${m} min`;
  return `${Math.floor(m / 60)} hr ${m % 60} min`;
}

/** Host name of an absolute URL, without port or user; throws the URL parser's error otherwise. */
export function hostnameOf(url: string): string {
  return new URL(url).hostname;
}

export function assertNonEmptyString(value: unknown, name: string): string {
  if (typeof value !== 'string' || value.trim().length === 0)
    throw new Error(`Assertion failed: ${name} must be a non-empty string`);
  return value;
}

export function requireValue<T>(value: T, name: string): NonNullable<T> {
  if (!value) throw new Error(`${name} is required`);
  return value as NonNullable<T>;
}

export function randomInt({ max = 1_000_000, positive = true }: { max?: number; positive?: boolean } = {}): number {
  const n = Math.floor(Math.random() * max);
  return positive ? Math.abs(n) : n;
}

/** A random subset in random order; the whole list, unshuffled, when count covers it. */
export function pickRandom<T>(list: readonly T[], count = 6): T[] {
  if (list.length === 0) return [];
  if (count >= list.length) return [...list];
  return list
    .map((item) => ({ item, rank: randomInt({ max: Number.MAX_SAFE_INTEGER }) }))
    .sort((a, b) => a.rank - b.rank)
    .slice(0, count)
    .map((r) => r.item);
}

/** True when the time stamp is missing or at least `minutes` whole minutes old. */
export function isOlderThanMinutes(stamp?: string | number | Date | null, minutes = 5): boolean {
  if (stamp === undefined || stamp === null || stamp === '') return true;
  const elapsed = Math.trunc((Date.now() - new Date(stamp).getTime()) / 60_000);
  return elapsed >= minutes;
}

/** JSON text with a two-space indent, for copy and debug views of records and lists. */
export function toPrettyJson(value: unknown): string {
  if (value === undefined || value === null) throw new Error('stringify: value cannot be null or undefined');
  if (typeof value !== 'object')
    throw new TypeError(`stringify: value must be an object or array, got ${typeof value}`);
  return JSON.stringify(value, null, 2);
}
