// The web storage access the registry needs: JSON values by key and by key prefix. They answer
// like the shell's storage helpers of the same names, which are not in the tree yet.

export function readLocalJsonByPrefix<T = unknown>(prefix: string): T[] {
  const values: T[] = [];
  for (let i = 0; i < localStorage.length; i++) {
    const key = localStorage.key(i);
    if (key === null || !key.startsWith(prefix)) continue;
    const text = localStorage.getItem(key);
    if (!text) continue;
    try {
      values.push(JSON.parse(text) as T);
    } catch (error) {
      console.warn('WEB STORAGE | Unreadable value |', key, error);
    }
  }
  return values;
}

export function writeLocalJson(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

export function removeLocal(key: string): void {
  localStorage.removeItem(key);
}
