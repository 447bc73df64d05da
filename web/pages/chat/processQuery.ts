// The chat page's one native call.
import { invoke } from '$shell/native';

/** Sends a question to the native `process_query` command. */
export async function processQuery(input: string): Promise<unknown> {
  try {
    return await invoke('process_query', { input });
  } catch (error) {
    console.error('AI Query Failed:', error);
    throw error;
  }
}
