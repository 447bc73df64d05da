// The search index worker for tests, where no worker thread runs: the worker's own index holder
// answering on the test's thread, with requests and answers copied as a worker's messages are.
import { answerMessages, SearchIndexHolder } from '$library/search/searchIndexHolder';
import type { IndexWorker } from '$library/search/searchIndexClient';

export interface SameThreadIndexWorker extends IndexWorker {
  terminated: boolean;
  /** Fails the worker as a thread that died would, ending its pending answers. */
  crash(message: string): void;
}

export function sameThreadIndexWorker(): SameThreadIndexWorker {
  const holder = new SearchIndexHolder();
  const worker: SameThreadIndexWorker = {
    onmessage: null,
    onerror: null,
    terminated: false,
    postMessage(request) {
      const copy = structuredClone(request);
      void Promise.resolve(holder.answer(copy)).then(async (answer) => {
        for (const message of answerMessages(answer)) {
          // each message in a task of its own, as a worker's messages arrive
          await new Promise((next) => setTimeout(next, 0));
          if (!worker.terminated) worker.onmessage?.({ data: structuredClone(message) } as MessageEvent);
        }
      });
    },
    terminate() {
      worker.terminated = true;
    },
    crash(message) {
      worker.onerror?.({ message } as ErrorEvent);
    }
  };
  return worker;
}
