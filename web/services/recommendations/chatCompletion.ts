// The chat-completions request of the recommendations and the reading of its JSON answers. The
// answer is data: its content must be a text of bounded size, and what it holds is parsed as
// JSON, never run. The key leaves protected storage only for a request to the user's own
// endpoint; the built-in endpoint is never sent a key.
import { http } from '$shell/http';
import { withAnswerDeadline } from '../musicbrainz/client';
import { loadLlmApiKey, readLlmRecord } from './llmSettings';

/** The built-in chat-completions proxy, used when the settings name no address. */
export const DEFAULT_LLM_ENDPOINT = 'https://korvel.org/api/llm';
export const DEFAULT_LLM_MODEL = 'glm-4-air';
export const DEFAULT_SYSTEM_TEXT = 'You are a helpful assistant.';
export const LLM_CONNECT_TIMEOUT_MS = 20_000;
/** How long the whole answer may take; the helper's own time-out covers only the connection. */
export const LLM_ANSWER_TIMEOUT_MS = 120_000;
/** The longest content taken from an answer, in characters. */
export const MAX_LLM_CONTENT_CHARS = 200_000;

const MISSING_CONTENT = 'LLM response missing choices[0].message.content';

export interface ChatCompletionOptions {
  answerTimeoutMs?: number;
}

/** The endpoint's address and headers; the key only goes with an address the user set. */
async function endpoint(): Promise<{ url: string; headers: Record<string, string> }> {
  const { apiUrl } = readLlmRecord();
  if (!apiUrl) return { url: DEFAULT_LLM_ENDPOINT, headers: {} };
  const apiKey = await loadLlmApiKey().catch((failure: unknown) => {
    // nothing is ever stored in the clear, so without protected storage there is no key to send
    console.warn('LLM | No key read from protected storage |', failure instanceof Error ? failure.message : failure);
    return '';
  });
  return { url: apiUrl, headers: apiKey ? { Authorization: `Bearer ${apiKey}` } : {} };
}

function answerContent(data: unknown): string {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the endpoint's JSON, read field by field
  const content: unknown = (data as any)?.choices?.[0]?.message?.content;
  if (typeof content !== 'string' || content === '') throw new Error(MISSING_CONTENT);
  if (content.length > MAX_LLM_CONTENT_CHARS)
    throw new Error(`LLM response is too large: ${content.length} characters, at most ${MAX_LLM_CONTENT_CHARS}`);
  return content;
}

export async function requestChatCompletion(
  userText: string,
  systemText = DEFAULT_SYSTEM_TEXT,
  { answerTimeoutMs = LLM_ANSWER_TIMEOUT_MS }: ChatCompletionOptions = {}
): Promise<string> {
  const { url, headers } = await endpoint();
  const body = {
    model: readLlmRecord().model || DEFAULT_LLM_MODEL,
    messages: [
      { role: 'system', content: systemText },
      { role: 'user', content: userText }
    ],
    temperature: 0.1
  };
  const response = await withAnswerDeadline(
    http.post(url, body, { headers, timeout: LLM_CONNECT_TIMEOUT_MS }),
    answerTimeoutMs
  );
  const content = answerContent(response.data);
  console.info('LLM RESPONSE |', content);
  return content;
}

/** The text inside a leading ``` or ```json fence (any letter case) and a closing ```. */
export function stripCodeFence(text: string): string {
  return text
    .trim()
    .replace(/^```(?:json)?/i, '')
    .replace(/```$/, '')
    .trim();
}

/** An answer's content read as JSON; text that is not JSON fails with the parser's error. */
export function parseEndpointJson(content: string): unknown {
  return JSON.parse(stripCodeFence(content));
}
