import { describe, expect, test } from 'vitest';
import { formatPayloadSize, stepMark, summarize } from './format';

describe('relay diagnostics display', () => {
  test.each([
    [0, '0B'],
    [1023, '1023B'],
    [1024, '1KB'],
    [1535, '1KB'],
    [1536, '2KB'],
    [8192, '8KB'],
    [16384, '16KB'],
    [32768, '32KB'],
    [1024 * 1024 - 1, '1024KB'],
    [1024 * 1024, '1MB'],
    [2.5 * 1024 * 1024, '3MB']
  ])('formatPayloadSize(%d) is %s', (bytes, label) => {
    expect(formatPayloadSize(bytes)).toBe(label);
  });

  test('marks: none for a placeholder', () => {
    expect([true, false, undefined].map(stepMark)).toEqual(['pass', 'fail', '']);
  });

  test.each([
    [['pass', 'pass', 'pass'], 'success', 'All 3 relays passed'],
    [['pass', 'fail', undefined], 'warning', '1/3 relays passed'],
    [['fail', 'running', 'pending'], 'error', '0/3 relays passed']
  ])('summary of %j: %s "%s"', (statuses, tone, text) => {
    const relays = ['a', 'b', 'c'];
    const summary = summarize(relays, (url) => statuses[relays.indexOf(url)]);
    expect({ tone: summary.tone, text: summary.text }).toEqual({ tone, text });
  });
});
