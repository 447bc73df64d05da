// The year of an album or track record: its `year` tag, else its `date` (an ISO 8601 text).

import { parseISO, isValid } from 'date-fns';

/** The local calendar year when the interface started; not read again while it runs. */
const CURRENT_YEAR = new Date().getFullYear();

export function albumYear(record: { year?: unknown; date?: unknown }, currentYear = CURRENT_YEAR): number {
  const value =
    record.year !== undefined && record.year !== null && record.year !== 0 && record.year !== ''
      ? record.year
      : record.date;
  if (Number.isInteger(value)) {
    const year = value as number;
    if (year < 600 || year > currentYear) throw new RangeError(`Year out of valid range (600-${currentYear}): ${year}`);
    return year;
  }
  if (typeof value !== 'string') throw new TypeError(`Expected a year or ISO date, received ${typeof value}`);
  const date = parseISO(value);
  if (!isValid(date)) throw new RangeError(`Invalid ISO date: ${value}`);
  const year = date.getFullYear();
  if (year > currentYear) throw new RangeError(`Future year not allowed: ${year}`);
  return year;
}
