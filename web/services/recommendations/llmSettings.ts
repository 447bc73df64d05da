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

/** The address and the model of the stored record; empty texts when absent. */
export function readLlmRecord(): Pick<LlmFields, 'apiUrl' | 'model'> {
  const record = readLocalJson<Record<string, unknown>>(LLM_KEY) ?? {};
  return { apiUrl: text(record.apiUrl), model: text(record.model) };
}

/**
 * The endpoint's key. A key that an older record holds in clear text is moved into protected
 * storage once and removed from the record; when the move fails it stays where it was.
 */
export async function loadLlmApiKey(): Promise<string> {
  const record = readLocalJson<Record<string, unknown>>(LLM_KEY) ?? {};
  const clearKey = text(record.apiKey);
  if (!clearKey) return readLlmApiKey();
  await writeLlmApiKey(clearKey);
  const { apiKey: _moved, ...rest } = record;
  writeLocalJson(LLM_KEY, rest);
  return clearKey;
}

/**
 * Writes the record anew with `apiUrl` and `model` alone (any other field is dropped) and puts
 * the key into protected storage, or removes it there when the field is empty. A clear key that
 * could not be moved yet stays in the record until a key is stored in protected storage.
 */
export async function saveLlmFields({ apiUrl, apiKey, model }: LlmFields, changed: keyof LlmFields): Promise<void> {
  if (changed === 'apiKey') {
    await writeLlmApiKey(apiKey);
    writeLocalJson(LLM_KEY, { apiUrl, model });
    return;
  }
  const clearKey = text(readLocalJson<Record<string, unknown>>(LLM_KEY)?.apiKey);
  writeLocalJson(LLM_KEY, clearKey ? { apiUrl, model, apiKey: clearKey } : { apiUrl, model });
}

/** The record's switches of the optional endpoint steps; no screen sets them. */
export interface LlmSwitches {
  queriesOnly: boolean;
  rankOnly: boolean;
  both: boolean;
}

export function readLlmSwitches(): LlmSwitches {
  const record = readLocalJson<Record<string, unknown>>(LLM_KEY) ?? {};
  return { queriesOnly: record.queriesOnly === true, rankOnly: record.rankOnly === true, both: record.both === true };
}
