// @vitest-environment happy-dom
// The lyrics panel says "searching" while it reads the stored lyrics and while it asks the lyrics
// service, and says that nothing was found only once the service has said so; a failure of the
// service is told in words for people, not as the HTTP client's text.
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
// the panel's slide-in is not what these tests look at
vi.mock('svelte/transition', () => ({ fly: () => ({ duration: 0 }) }));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
const lookup = vi.hoisted(() => ({ answer: undefined as undefined | (() => Promise<unknown>) }));
vi.mock('$services/lyrics/lookupLyrics', async (original) => ({
  ...(await original<typeof import('$services/lyrics/lookupLyrics')>()),
  lookupLyrics: vi.fn(() => lookup.answer!())
}));

import { db } from '$library/database';
import { LyricsNotFoundError } from '$services/lyrics/lookupLyrics';
import { freshDatabase } from '$testing/testDatabase';
import { mountBox } from '$testing/mountBox';
import LyricsPanel from './LyricsPanel.svelte';

const box = mountBox();
beforeEach(async () => {
  await freshDatabase();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

const shown = (id: string) => box.target.querySelector(`[data-testid="${id}"]`)?.textContent?.trim();
const settle = (check: () => void) =>
  vi.waitFor(() => {
    flushSync();
    check();
  });

function open() {
  box.show(LyricsPanel, { trackId: 't1', title: 'Vinter', artist: 'Ørjan', onClose: () => {} });
}

describe('the lyrics panel', () => {
  test('before anyone was asked it offers the lookup and does not claim that nothing was found', async () => {
    open();
    // nothing is known while the stored lyrics are read
    expect(shown('lyrics-searching')).toContain('Searching for lyrics');
    expect(shown('lyrics-empty')).toBeUndefined();
    await settle(() => expect(shown('lyrics-empty')).toBe('No lyrics saved for this track yet.'));
    expect(box.target.textContent).not.toContain('No lyrics found');
  });

  test.each([
    [
      'the service has none',
      () => Promise.reject(new LyricsNotFoundError('No lyrics found for "Ørjan - Vinter"')),
      'No lyrics found for this track.',
      undefined
    ],
    [
      'the service cannot be reached',
      () => Promise.reject(new Error('error sending request for url (https://lrclib.net/api/get?artist_name=x)')),
      'No lyrics saved for this track yet.',
      'The lyrics could not be fetched. Check that the network and the server are on, then try again.'
    ]
  ])('while it asks it says so; then, when %s, it tells what it found', async (_, answer, empty, error) => {
    let release!: () => void;
    const asked = new Promise<void>((done) => (release = done));
    lookup.answer = () => asked.then(answer);
    open();
    await settle(() => expect(shown('lyrics-fetch')).toBeTruthy());
    (box.target.querySelector('[data-testid="lyrics-fetch"]') as HTMLElement).click();
    await settle(() => expect(shown('lyrics-searching')).toContain('Asking LRCLIB'));
    release();
    await settle(() => expect(shown('lyrics-empty')).toBe(empty));
    expect(shown('lyrics-error')).toBe(error);
    expect(box.target.textContent).not.toMatch(/https?:/);
  });

  test('stored lyrics show without asking', async () => {
    await db.lyrics.put({
      trackId: 't1',
      content: 'Snø fra tagger',
      language: 'en',
      createdAt: '2026-01-01T00:00:00.000Z',
      updatedAt: '2026-01-01T00:00:00.000Z'
    });
    lookup.answer = () => Promise.reject(new Error('must not be asked'));
    open();
    await settle(() => expect(shown('lyrics-text')).toBe('Snø fra tagger'));
  });
});
