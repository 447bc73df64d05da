// Every text of the interface that changes with the language comes from the English or the
// Italian table. The language is chosen once at start (web storage `locale`, else the webview's
// language when it is English or Italian, else English) and changed by `setLocale`.
import en, { type TextTable } from './i18n/en';
import it from './i18n/it';

export const LOCALE_KEY = 'locale';
export const supportedLocales: readonly string[] = Object.freeze(['en', 'it']);

type Section = Record<string, unknown>;
const tables: Record<string, Section> = { en, it };

function startLocale(): string {
  const stored = typeof localStorage === 'undefined' ? null : localStorage.getItem(LOCALE_KEY);
  if (stored) return stored;
  try {
    const preferred = navigator.language.slice(0, 2);
    if (preferred === 'en' || preferred === 'it') return preferred;
  } catch {
    // no readable preference: English
  }
  return 'en';
}

let locale = $state(startLocale());

/** The current language code, read reactively. */
export function currentLocale(): string {
  return locale;
}

/** Makes `code` the current language at once and stores it for the next start. */
export function setLocale(code: string): void {
  locale = code;
  localStorage.setItem(LOCALE_KEY, code);
}

const isSection = (value: unknown): value is Section => value !== null && typeof value === 'object';
const isEmpty = (value: unknown) => value === undefined || value === null || value === '';

// A view of one language's section with the English section behind it, made once per pair.
const views = new WeakMap<Section, WeakMap<Section, Section>>();
function view(own: Section, english: Section): Section {
  let byEnglish = views.get(own);
  if (!byEnglish) views.set(own, (byEnglish = new WeakMap()));
  let made = byEnglish.get(english);
  if (!made) {
    made = new Proxy(own, {
      get(target, key) {
        if (typeof key !== 'string') return undefined;
        const value = target[key];
        const fallback = english[key];
        if (isSection(value) && isSection(fallback)) return view(value, fallback);
        return isEmpty(value) ? fallback : value;
      },
      has: (target, key) => key in target || key in english,
      ownKeys: (target) => [...new Set([...Reflect.ownKeys(english), ...Reflect.ownKeys(target)])],
      getOwnPropertyDescriptor: (target, key) =>
        key in target || key in english ? { configurable: true, enumerable: true, writable: false } : undefined
    });
    byEnglish.set(english, made);
  }
  return made;
}

const EMPTY: Section = {};

/** The text table of the current language; a key missing there reads the English text. */
export function translations(): TextTable {
  if (locale === 'en') return en;
  return view(tables[locale] ?? EMPTY, en) as TextTable;
}
