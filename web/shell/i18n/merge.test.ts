import { describe, expect, test } from 'vitest';
import { mergeTables } from './merge';

describe('mergeTables', () => {
  test('areas may share a section; every key survives', () => {
    const merged = mergeTables({ a: 'A', s: { x: 'X' } }, { s: { y: 'Y', deep: { z: 'Z' } } }, { b: 'B' });
    expect(merged).toEqual({ a: 'A', b: 'B', s: { x: 'X', y: 'Y', deep: { z: 'Z' } } });
  });

  test.each([
    [{ a: 'A' }, { a: 'other' }, 'a'],
    [{ s: { x: 'X' } }, { s: { x: 'X' } }, 's.x'],
    [{ s: 'text' }, { s: { x: 'X' } }, 's']
  ])('a text defined twice names its key (%j + %j)', (first, second, key) => {
    expect(() => mergeTables(first, second)).toThrow(`text defined twice: ${key}`);
  });

  test('the inputs are left as they were', () => {
    const first = { s: { x: 'X' } };
    mergeTables(first, { s: { y: 'Y' } });
    expect(first).toEqual({ s: { x: 'X' } });
  });
});
