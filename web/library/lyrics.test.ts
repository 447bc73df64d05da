import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { getLyrics, saveLyrics } from './lyrics';
import { freshDatabase } from '$testing/testDatabase';

beforeEach(freshDatabase);
afterEach(() => vi.useRealTimers());

it('keeps the first save’s createdAt, moves updatedAt and defaults the language to en', async () => {
  vi.useFakeTimers({ toFake: ['Date'], now: new Date('2025-01-01T00:00:00.000Z') });
  await saveLyrics({ trackId: 't', content: 'first' });
  vi.setSystemTime(new Date('2025-01-05T00:00:00.000Z'));
  await saveLyrics({ trackId: 't', content: 'second', language: 'it' });
  expect(await getLyrics('t')).toEqual({
    trackId: 't',
    content: 'second',
    language: 'it',
    createdAt: '2025-01-01T00:00:00.000Z',
    updatedAt: '2025-01-05T00:00:00.000Z'
  });
  await saveLyrics({ trackId: 'u', content: 'x' });
  expect((await getLyrics('u'))?.language).toBe('en');
  expect(await getLyrics('none')).toBeUndefined();
});
