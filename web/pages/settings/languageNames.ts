// How the language select box names each supported language code.
const NAMES: Record<string, string> = { en: 'English', it: 'Italiano' };

export function languageName(code: string): string {
  return NAMES[code] ?? code.toUpperCase();
}
