// JSON records in the webview's web storage (per origin, kept across restarts).

/** A copy of the record stored under `key`, or undefined when the key is absent or empty. */
export function readLocalJson<T = Record<string, unknown>>(key: string): T | undefined {
  const text = localStorage.getItem(key);
  if (!text) return undefined;
  const parsed: unknown = JSON.parse(text);
  if (Array.isArray(parsed)) return [...parsed] as T;
  if (parsed !== null && typeof parsed === 'object') return { ...parsed } as T;
  return parsed as T;
}

export function writeLocalJson(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

export function removeLocal(key: string): void {
  localStorage.removeItem(key);
}

/** Every record whose key begins with `prefix`, in the store's own key order. */
export function readLocalJsonByPrefix<T = Record<string, unknown>>(prefix: string): T[] {
  const keys: string[] = [];
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    if (key !== null && key.startsWith(prefix)) keys.push(key);
  }
  return keys.map((key) => readLocalJson<T>(key)).filter((record): record is T => record !== undefined);
}

export function clearLocalStorage(): void {
  localStorage.clear();
}
