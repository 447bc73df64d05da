// @vitest-environment happy-dom
import { beforeEach, describe, expect, test } from 'vitest';
import { ensureDeviceId, getDeviceId } from './analytics';

beforeEach(() => localStorage.clear());

describe('device identity', () => {
  test('first start makes linux- and 5 characters; later starts keep it', () => {
    const id = ensureDeviceId('linux');
    expect(id).toMatch(/^linux-[A-Za-z0-9_-]{5}$/);
    expect(JSON.parse(localStorage.getItem('device-id')!)).toEqual({ id });
    expect(ensureDeviceId('linux')).toBe(id);
    expect(getDeviceId()).toBe(id);
  });

  test('a record without id gets a new one; missing platform and missing record fail', () => {
    expect(() => getDeviceId()).toThrow('deviceId missing.');
    localStorage.setItem('device-id', '{}');
    expect(() => getDeviceId()).toThrow('deviceId missing.');
    expect(ensureDeviceId('linux')).toMatch(/^linux-/);
    expect(() => ensureDeviceId('')).toThrow('We do not accept on unknown platforms.');
    expect(() => ensureDeviceId()).toThrow('We do not accept on unknown platforms.');
  });
});
