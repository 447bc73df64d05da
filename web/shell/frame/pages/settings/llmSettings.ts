// The chat-completions endpoint used for album recommendations: its address and model in the web
// storage record `llm`, its key in the shell's protected storage (never in web storage).
import { invoke } from '$shell/native';
import { readLocalJson, writeLocalJson } from '$shell/storage';

export const LLM_KEY = 'llm';
const SECRET_SERVICE = 'korvel';
const API_KEY_SECRET = 'llm-api-key';

export interface LlmFields {
  apiUrl: string;
  apiKey: string;
  model: string;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** The endpoint's key from protected storage; empty when none is stored. */
export async function readLlmApiKey(): Promise<string> {
  return text(await invoke<string | null>('plugin:secret|load', { service: SECRET_SERVICE, key: API_KEY_SECRET }));
}

async function writeLlmApiKey(apiKey: string): Promise<void> {
  if (apiKey) await invoke('plugin:secret|store', { service: SECRET_SERVICE, key: API_KEY_SECRET, value: apiKey });
  else await invoke('plugin:secret|delete', { service: SECRET_SERVICE, key: API_KEY_SECRET });
}

/**
 * The panel's three fields. A key that an older record holds in clear text is moved into
 * protected storage once and removed from the record; it stays in the record when the move fails.
 */
export async function loadLlmFields(): Promise<LlmFields> {
  const record = readLocalJson<Record<string, unknown>>(LLM_KEY) ?? {};
  const apiUrl = text(record.apiUrl);
  const model = text(record.model);
  const clearKey = text(record.apiKey);
  if (clearKey) {
    await writeLlmApiKey(clearKey);
    const { apiKey: _moved, ...rest } = record;
    writeLocalJson(LLM_KEY, rest);
    return { apiUrl, apiKey: clearKey, model };
  }
  return { apiUrl, apiKey: await readLlmApiKey(), model };
}

/**
 * Writes the record anew with `apiUrl` and `model` alone (any other field is dropped) and puts
 * the key into protected storage, or removes it there when the field is empty.
 */
export async function saveLlmFields({ apiUrl, apiKey, model }: LlmFields, changed: keyof LlmFields): Promise<void> {
  writeLocalJson(LLM_KEY, { apiUrl, model });
  if (changed === 'apiKey') await writeLlmApiKey(apiKey);
}
