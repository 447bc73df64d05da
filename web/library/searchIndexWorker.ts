// A worker that builds the search index beside the page's main thread: it reads the tracks from
// the database itself and answers the finished index, one request at a time.
import { answerSearchIndexRequest, type SearchIndexAnswer, type SearchIndexRequest } from './searchIndexBuild';

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<SearchIndexRequest>) => void) | null;
  postMessage(answer: SearchIndexAnswer): void;
};

scope.onmessage = async ({ data }) => scope.postMessage(await answerSearchIndexRequest(data));
