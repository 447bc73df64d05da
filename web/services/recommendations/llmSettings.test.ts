// @vitest-environment happy-dom
// The endpoint settings record holds the address and the model only; the key goes to protected
// storage (here an in-memory stand-in for the shell's secret commands).
import { beforeEach, describe, expect, test, vi } from 'vitest';

const secrets = vi.hoisted(() => Object.assign(new Map<string, string>(), { unavailable: false }));
vi.mock('$shell/native', () => ({
  invoke: vi.fn(async (cmd: string, args: { key: string; value?: string }) => {
    if (secrets.unavailable) throw 'No Secret Service answers';
    if (cmd === 'plugin:secret|store') secrets.set(args.key, args.value!);
    else if (cmd === 'plugin:secret|delete') secrets.delete(args.key);
    else if (cmd === 'plugin:secret|load') return secrets.get(args.key) ?? null;
    else throw new Error(`unexpected ${cmd}`);
    return null;
  })
}));

import { loadLlmApiKey, readLlmRecord, saveLlmFields } from './llmSettings';

const loadLlmFields = async () => ({ ...readLlmRecord(), apiKey: await loadLlmApiKey() });

const record = () => JSON.parse(localStorage.getItem('llm') ?? 'null');

beforeEach(() => {
  localStorage.clear();
  secrets.clear();
  secrets.unavailable = false;
});

describe('endpoint settings', () => {
  test('nothing stored gives empty fields', async () => {
    expect(await loadLlmFields()).toEqual({ apiUrl: '', apiKey: '', model: '' });
  });

  test('a save writes apiUrl and model alone and keeps the key out of web storage', async () => {
    localStorage.setItem('llm', JSON.stringify({ apiUrl: 'http://old', model: 'm', both: true, rankOnly: true }));
    await saveLlmFields({ apiUrl: 'http://127.0.0.1:9/v1', apiKey: 'sk-secret', model: 'm2' }, 'apiKey');
    expect(record()).toEqual({ apiUrl: 'http://127.0.0.1:9/v1', model: 'm2' });
    expect(localStorage.getItem('llm')).not.toContain('sk-secret');
    expect(await loadLlmFields()).toEqual({ apiUrl: 'http://127.0.0.1:9/v1', apiKey: 'sk-secret', model: 'm2' });
    await saveLlmFields({ apiUrl: 'http://127.0.0.1:9/v1', apiKey: '', model: 'm2' }, 'apiKey');
    expect(secrets.size).toBe(0);
  });

  test('a key held in clear text by an older record is moved once into protected storage', async () => {
    localStorage.setItem('llm', JSON.stringify({ apiUrl: 'u', apiKey: 'sk-old', model: 'x', queriesOnly: true }));
    expect(await loadLlmFields()).toEqual({ apiUrl: 'u', apiKey: 'sk-old', model: 'x' });
    expect(record()).toEqual({ apiUrl: 'u', model: 'x', queriesOnly: true });
    expect([...secrets.values()]).toEqual(['sk-old']);
  });

  test('without protected storage a clear key stays in its record until a key is stored', async () => {
    const old = JSON.stringify({ apiUrl: 'u', apiKey: 'sk-old', model: 'x' });
    localStorage.setItem('llm', old);
    secrets.unavailable = true;
    await expect(loadLlmApiKey()).rejects.toBe('No Secret Service answers');
    expect(localStorage.getItem('llm')).toBe(old);
    expect(readLlmRecord()).toEqual({ apiUrl: 'u', model: 'x' });
    await saveLlmFields({ apiUrl: 'u2', apiKey: '', model: 'x' }, 'apiUrl');
    expect(record()).toEqual({ apiUrl: 'u2', model: 'x', apiKey: 'sk-old' });
    await expect(saveLlmFields({ apiUrl: 'u2', apiKey: 'sk-new', model: 'x' }, 'apiKey')).rejects.toBe(
      'No Secret Service answers'
    );
    expect(record().apiKey).toBe('sk-old');
    secrets.unavailable = false;
    await saveLlmFields({ apiUrl: 'u2', apiKey: 'sk-new', model: 'x' }, 'apiKey');
    expect(record()).toEqual({ apiUrl: 'u2', model: 'x' });
    expect([...secrets.values()]).toEqual(['sk-new']);
  });
});
