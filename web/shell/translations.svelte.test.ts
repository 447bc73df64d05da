// @vitest-environment happy-dom
import { beforeEach, describe, expect, test, vi } from 'vitest';
// loaded once, before any test: the reactive test must share the runtime of this file
import * as loaded from './translations.svelte';

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
  vi.restoreAllMocks();
});

async function start({ stored, language }: { stored?: string; language?: string } = {}) {
  if (stored !== undefined) localStorage.setItem('locale', stored);
  if (language !== undefined) vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
  return import('./translations.svelte');
}

describe('language at start', () => {
  test.each([
    [{ stored: 'it' }, 'it', 'Sfoglia'],
    [{ stored: 'de' }, 'de', 'Browse'],
    [{ language: 'it-IT' }, 'it', 'Sfoglia'],
    [{ language: 'fr-FR' }, 'en', 'Browse'],
    [{ language: 'en-GB' }, 'en', 'Browse'],
    [{ stored: 'en', language: 'it-IT' }, 'en', 'Browse']
  ] as [{ stored?: string; language?: string }, string, string][])('%j → %s', async (setup, code, browse) => {
    const t = await start(setup);
    expect(t.currentLocale()).toBe(code);
    expect(t.translations().dock.browse).toBe(browse);
    if (!setup.stored) expect(localStorage.getItem('locale')).toBeNull();
  });
});

describe('lookup', () => {
  test('Italian falls back to English per key, also inside sub-sections', async () => {
    const t = await start({ stored: 'it' });
    const tr = t.translations();
    expect(tr.library_detail.enrich).toBe('Arricchisci');
    expect(tr.musicbrainz.url_apply).toBe('Apply');
    expect(tr.dock.browse).toBe('Sfoglia');
    expect(tr.browse.like).toBe('Like');
    expect(tr.browse.resolution_status['manual-resolution-needed']).toBe('Risoluzione manuale necessaria');
    expect(tr.stats_folders).toBe('Cartelle');
    expect((tr as unknown as Record<string, unknown>).no_such_key).toBeUndefined();
    expect(Object.keys(tr.browse)).toEqual(expect.arrayContaining(['like', 'open_any_album_prefix']));
  });

  // One start per case: a start loads the module tree afresh, which a busy machine makes slow.
  test.each(['en', 'it'])('a split sentence joins with single blanks (%s)', async (stored) => {
    vi.resetModules();
    localStorage.clear();
    const { translations } = await start({ stored });
    const b = translations().browse;
    const sentence = `${b.open_any_album_prefix}Recommend${b.open_any_album_suffix}`;
    expect(sentence).not.toMatch(/\s{2}/);
    expect(sentence.split(' ')).toContain('Recommend');
  });

  test('setLocale changes every text at once and persists for the next start', async () => {
    const t = loaded;
    expect(t.currentLocale()).toBe('en');
    let seen = '';
    const stop = $effect.root(() => {
      $effect(() => {
        seen = t.translations().dock.history;
      });
    });
    await Promise.resolve();
    expect(seen).toBe('History');
    t.setLocale('it');
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toBe('Cronologia');
    expect(localStorage.getItem('locale')).toBe('it');
    stop();
    vi.resetModules();
    expect((await import('./translations.svelte')).currentLocale()).toBe('it');
  });

  test('the Italian table has no key that English lacks', async () => {
    const en = (await import('./i18n/en')).default as Record<string, unknown>;
    const it = (await import('./i18n/it')).default as Record<string, unknown>;
    const extra = (own: Record<string, unknown>, ref: Record<string, unknown>, at: string): string[] =>
      Object.entries(own).flatMap(([k, v]) =>
        !(k in ref)
          ? [at + k]
          : typeof v === 'object'
            ? extra(v as Record<string, unknown>, ref[k] as Record<string, unknown>, `${at}${k}.`)
            : []
      );
    expect(extra(it, en, '')).toEqual([]);
  });

  test('every key has its text in both languages, but the keys listed as English-only', async () => {
    const en = (await import('./i18n/en')).default as Record<string, unknown>;
    const it = (await import('./i18n/it')).default as Record<string, unknown>;
    const { ENGLISH_ONLY_KEYS } = await import('./i18n/englishOnly');
    const texts = (table: Record<string, unknown>, at = ''): [string, unknown][] =>
      Object.entries(table).flatMap(([k, v]) =>
        v !== null && typeof v === 'object' ? texts(v as Record<string, unknown>, `${at}${k}.`) : [[at + k, v]]
      );
    const english = new Map(texts(en));
    const italian = new Map(texts(it));
    const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
    expect([...english].filter(([, v]) => blank(v)).map(([k]) => k)).toEqual([]);
    const missing = [...english.keys()].filter((key) => !ENGLISH_ONLY_KEYS.includes(key) && blank(italian.get(key)));
    expect(missing).toEqual([]);
    // the list names real keys that Italian really leaves out
    for (const key of ENGLISH_ONLY_KEYS) expect([key, english.has(key), italian.has(key)]).toEqual([key, true, false]);
  });
});
