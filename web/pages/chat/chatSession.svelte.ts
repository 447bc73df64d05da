// The chat page's state: one question, the latest answer, and whether an answer is awaited.
import { errorMessage } from '$shell/errors';

export type Ask = (question: string) => Promise<unknown>;

export class ChatSession {
  question = $state('');
  answer = $state('');
  waiting = $state(false);

  /** `errorPrefix` gives the translated "Error:" at the moment a failure is shown. */
  constructor(
    private readonly ask: Ask,
    private readonly errorPrefix: () => string
  ) {}

  get canSend(): boolean {
    return !this.waiting && this.question.trim() !== '';
  }

  /** Sends the question as typed; a failure becomes the answer, after the translated prefix. */
  async send(): Promise<void> {
    if (this.question.trim() === '' || this.waiting) return;
    this.waiting = true;
    this.answer = '';
    try {
      const result = await this.ask(this.question);
      this.answer = typeof result === 'string' ? result : JSON.stringify(result);
    } catch (failure) {
      this.answer = `${this.errorPrefix()} ${errorMessage(failure)}`;
    } finally {
      this.waiting = false;
    }
  }
}
