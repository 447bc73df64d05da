// Each area of the interface keeps its texts in its own pair of tables (areas/<area>.en.ts and
// .it.ts); the language tables are their merge. Two areas may add keys to one section, but a
// text defined twice is a mistake that would silently hide one of them, so it stops the build.

/** An Italian table: any subset of the English keys. */
export type PartialTable<T> = { [K in keyof T]?: T[K] extends string ? string : PartialTable<T[K]> };

type Table = { [key: string]: unknown };
type Intersect<T extends readonly unknown[]> = T extends readonly [infer Head, ...infer Rest]
  ? Head & Intersect<Rest>
  : unknown;

const isTable = (value: unknown): value is Table =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

function mergeInto(target: Table, source: Table, path: string): Table {
  for (const [key, value] of Object.entries(source)) {
    const where = path ? `${path}.${key}` : key;
    const present = target[key];
    if (present === undefined) target[key] = isTable(value) ? mergeInto({}, value, where) : value;
    else if (isTable(present) && isTable(value)) mergeInto(present, value, where);
    else throw new Error(`text defined twice: ${where}`);
  }
  return target;
}

/** One table holding every key of `tables`; throws when two of them define the same text. */
export function mergeTables<T extends readonly Table[]>(...tables: T): Intersect<T> {
  const merged: Table = {};
  for (const table of tables) mergeInto(merged, table, '');
  return merged as Intersect<T>;
}
