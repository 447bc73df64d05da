// The worker that holds the search index beside the page's main thread: it reads the tracks from
// the database itself, builds the index and answers the page's searches.
import { SearchIndexHolder, type SearchIndexAnswer, type SearchIndexRequest } from './searchIndexHolder';

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<SearchIndexRequest>) => void) | null;
  postMessage(answer: SearchIndexAnswer): void;
};

const holder = new SearchIndexHolder();

scope.onmessage = async ({ data }) => scope.postMessage(await holder.answer(data));
