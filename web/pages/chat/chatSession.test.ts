// The chat page's sending rules: blanks send nothing, a failure shows after the prefix, only the
// latest answer stays.
import { describe, expect, test } from 'vitest';
import { ChatSession } from './chatSession.svelte';

function session(answers: ((q: string) => Promise<unknown>)[]) {
  const asked: string[] = [];
  const chat = new ChatSession(
    (q) => {
      asked.push(q);
      return answers.shift()!(q);
    },
    () => 'Error:'
  );
  return { chat, asked };
}

describe('chat session', () => {
  test('a question of blanks cannot be sent', async () => {
    const { chat, asked } = session([]);
    chat.question = '   ';
    expect(chat.canSend).toBe(false);
    await chat.send();
    expect(asked).toEqual([]);
  });

  test('while waiting nothing more is sent; the failure becomes the answer after the prefix', async () => {
    let fail!: (e: unknown) => void;
    const { chat, asked } = session([() => new Promise((_, reject) => (fail = reject)), async (q) => `echo ${q}`]);
    chat.question = ' why? ';
    const sending = chat.send();
    expect(chat.waiting).toBe(true);
    expect(chat.canSend).toBe(false);
    await chat.send();
    fail('AI functionality is not enabled in this build.');
    await sending;
    expect(asked).toEqual([' why? ']);
    expect(chat.answer).toBe('Error: AI functionality is not enabled in this build.');
    expect(chat.waiting).toBe(false);
    chat.question = 'again';
    await chat.send();
    expect(chat.answer).toBe('echo again');
    expect(chat.question).toBe('again');
  });
});
