// The worker that holds the search index beside the page's main thread: it reads the tracks from
// the database itself, builds the index and answers the page's searches.
import {
  answerMessages,
  SearchIndexHolder,
  transferablesOf,
  type SearchIndexMessage,
  type SearchIndexRequest
} from './searchIndexHolder';

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<SearchIndexRequest>) => void) | null;
  postMessage(message: SearchIndexMessage, transfer: Transferable[]): void;
};

const holder = new SearchIndexHolder();

scope.onmessage = async ({ data }) => {
  for (const message of answerMessages(await holder.answer(data))) scope.postMessage(message, transferablesOf(message));
};
