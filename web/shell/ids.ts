// Identifiers of the interface: hash identifiers, which name the same record the same way every
// time, and random identifiers from the system's strong random source.
import { nanoid } from 'nanoid';

/**
 * A prefix, a hyphen and 8 lower-case hex digits of a 31-multiplier string hash (signed 32-bit
 * wrap, start 0, one step per Unicode code point), so the same source text always names the
 * same record. |-2^31| is written 80000000, so the digits never run past 8.
 */
export function hashId(source: string, prefix = 'item'): string {
  if (!source) throw new Error('Cannot generate an id from an empty source.');
  let h = 0;
  for (const ch of source) h = (Math.imul(h, 31) + ch.codePointAt(0)!) | 0;
  return `${prefix}-${Math.abs(h).toString(16).padStart(8, '0')}`;
}

/** Random identifier over A-Z, a-z, 0-9, "_" and "-"; 21 characters unless told otherwise. */
export function randomId(length = 21): string {
  return nanoid(length);
}
