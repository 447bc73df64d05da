import { afterAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay } from './harness';

afterAll(stopDisplay);

describe('protected storage', () => {
  test('stores, loads and deletes a secret in the Secret Service', async () => {
    const p = new Profile();
    const s = await Session.start(p, { secretService: true });
    try {
      const key = { service: 'korvel.smb', key: 'smb-0000abcd' };
      expect(await s.invoke('plugin:secret|load', key)).toEqual({ ok: true, value: null });
      expect(await s.invoke('plugin:secret|store', { ...key, value: 'pa55 wörd' })).toEqual({ ok: true, value: null });
      expect(await s.invoke('plugin:secret|load', key)).toEqual({ ok: true, value: 'pa55 wörd' });
      expect(await s.invoke('plugin:secret|delete', key)).toEqual({ ok: true, value: null });
      expect(await s.invoke('plugin:secret|load', key)).toEqual({ ok: true, value: null });
    } finally {
      await s.close();
      p.remove();
    }
  });

  test('without a Secret Service the call fails clearly and nothing is stored', async () => {
    const p = new Profile();
    const s = await Session.start(p, { env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } });
    try {
      const answer = await s.invoke('plugin:secret|store', { key: 'k', value: 'secret' });
      expect(answer.ok).toBe(false);
      expect(String(answer.error)).toContain('Protected storage is not available');
      expect(String(answer.error)).not.toContain('secret"');
    } finally {
      await s.close();
      p.remove();
    }
  });
});
