// Hash identifiers: a prefix, a hyphen and 8 lower-case hex digits of a 31-multiplier string
// hash (signed 32-bit wrap), so the same source text always names the same record.

export function hashId(source: string, prefix = 'item'): string {
  if (!source) throw new Error('Cannot generate an id from an empty source.');
  let h = 0;
  for (const ch of source) h = (Math.imul(h, 31) + ch.codePointAt(0)!) | 0;
  return `${prefix}-${Math.abs(h).toString(16).padStart(8, '0')}`;
}
