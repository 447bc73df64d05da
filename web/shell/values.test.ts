import { describe, expect, test, vi } from 'vitest';
import { hashId, randomId } from './ids';
import {
  assertNonEmptyString,
  bytesToBase64,
  codecLabel,
  formatMinutes,
  formatSeconds,
  hostnameOf,
  isOlderThanMinutes,
  pickRandom,
  requireValue,
  toArray,
  toPrettyJson,
  toSet
} from './values';

describe('hashId', () => {
  test.each([
    ['abc', undefined, 'item-00017862'],
    ['abc', 'album', 'album-00017862'],
    ['abc', 'track', 'track-00017862'],
    ['Hello, World', 'track', 'track-1e268674'],
    ['Unknown Artist', 'artist', 'artist-390dcc1d'],
    ['a\u{1F600}', undefined, 'item-000201bf'],
    ['   ', undefined, 'item-00007c20']
  ])('%j with prefix %s → %s', (source, prefix, id) => {
    expect(hashId(source, prefix)).toBe(id);
  });

  test('h = -2^31 is written 80000000; the digits are always 8', () => {
    // this text wraps to exactly -2^31 (its last character lies beyond U+FFFF)
    expect(hashId('16AbB8\u{7745C}')).toBe('item-80000000');
    for (const s of ['x', 'a longer text to wrap the hash many times over', 'Ω', '\u{10FFFF}'])
      expect(hashId(s)).toMatch(/^item-[0-9a-f]{8}$/);
  });

  test.each([[''], [undefined], [null]])('source %j is refused', (source) => {
    expect(() => hashId(source as never)).toThrow('Cannot generate an id from an empty source.');
  });

  test('random identifiers use the 64-character alphabet', () => {
    expect(randomId()).toMatch(/^[A-Za-z0-9_-]{21}$/);
    expect(randomId(5)).toHaveLength(5);
  });
});

describe('display helpers', () => {
  test.each([
    ['MPEG 1 Layer 3', 'MP3'],
    ['mpeg-4/aac', 'AAC'],
    ['FLAC', 'FLAC'],
    ['ALAC', 'ALAC'],
    ['opus', 'OPUS'],
    [undefined, ''],
    ['', '']
  ])('codecLabel(%j) = %s', (codec, label) => {
    expect(codecLabel(codec)).toBe(label);
  });

  test.each([
    [-5, '00:00:00'],
    [3600.9, '01:00:00'],
    [90, '00:01:30'],
    [360000, '100:00:00']
  ])('formatSeconds(%d) = %s', (s, text) => expect(formatSeconds(s)).toBe(text));

  test.each([
    [0, '0 min'],
    [89, '1 min'],
    [90, '2 min'],
    [3540, '59 min'],
    [3570, '1 hr 0 min'],
    [3600, '1 hr 0 min'],
    [5430, '1 hr 31 min']
  ])('formatMinutes(%d) = %s', (s, text) => expect(formatMinutes(s)).toBe(text));

  test('hostnameOf', () => {
    expect(hostnameOf('http://user:pw@192.168.1.5:8200/x')).toBe('192.168.1.5');
    expect(hostnameOf('http://[fe80::1]:8080/')).toBe('[fe80::1]');
    expect(() => hostnameOf('not a url')).toThrow();
  });

  test('bytesToBase64 equals the encoding of the whole array across slice boundaries', () => {
    const bytes = Uint8Array.from({ length: 20000 }, (_, i) => (i * 7) % 256);
    expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
    expect(bytesToBase64(new Uint8Array([0xff]))).toBe('/w==');
  });
});

describe('guards and conversions', () => {
  test.each([[0], [false], [''], [null], [undefined], [NaN]])('requireValue(%j) fails', (v) => {
    expect(() => requireValue(v, 'libraryId')).toThrow('libraryId is required');
  });
  test('guards return the value itself', () => {
    const o = {};
    expect(requireValue(o, 'x')).toBe(o);
    expect(assertNonEmptyString(' a ', 'name')).toBe(' a ');
    expect(() => assertNonEmptyString('  ', 'name')).toThrow('Assertion failed: name must be a non-empty string');
    expect(() => assertNonEmptyString(5, 'name')).toThrow('Assertion failed: name must be a non-empty string');
  });
  test('toArray, toSet', () => {
    const list = [1];
    expect(toArray(list)).toBe(list);
    expect(toArray(2)).toEqual([2]);
    expect(toSet([1, 1, 2])).toEqual(new Set([1, 2]));
    expect(toSet('a')).toEqual(new Set(['a']));
  });
  test('pickRandom', () => {
    const list = [1, 2, 3];
    expect(pickRandom([], 2)).toEqual([]);
    expect(pickRandom(list, 3)).toEqual([1, 2, 3]);
    expect(pickRandom(list, 3)).not.toBe(list);
    const two = pickRandom([1, 2, 3, 4, 5], 2);
    expect(two).toHaveLength(2);
    expect(new Set(two).size).toBe(2);
  });
  test('isOlderThanMinutes', () => {
    vi.useFakeTimers({ now: new Date('2026-01-01T12:00:00Z') });
    try {
      expect(isOlderThanMinutes(undefined)).toBe(true);
      expect(isOlderThanMinutes('2026-01-01T11:55:00Z')).toBe(true);
      expect(isOlderThanMinutes(Date.now() - 4.99 * 60_000)).toBe(false);
      expect(isOlderThanMinutes(new Date('2026-01-01T11:00:01Z'), 60)).toBe(false);
      expect(isOlderThanMinutes('2026-01-01T13:00:00Z')).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
  test('toPrettyJson', () => {
    expect(toPrettyJson({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(() => toPrettyJson(null)).toThrow('stringify: value cannot be null or undefined');
    expect(() => toPrettyJson('text')).toThrow(
      new TypeError('stringify: value must be an object or array, got string')
    );
    expect(() => toPrettyJson(3)).toThrow('got number');
  });
});
