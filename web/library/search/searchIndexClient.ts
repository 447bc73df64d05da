// The page's side of the index worker: requests numbered and sent, answers matched to them, the
// hits of a search put together from their messages. A worker that fails ends every request it
// held; the caller then works without it.
import type { SearchResult } from 'minisearch';
import type { SearchIndexAnswer, SearchIndexMessage, SearchIndexRequest } from './searchIndexHolder';

/** What the client needs of a worker: the browser's `Worker`, or a stand-in in tests. */
export interface IndexWorker {
  postMessage(request: SearchIndexRequest): void;
  onmessage: ((event: MessageEvent<SearchIndexMessage>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

type Pending = {
  resolve: (answer: SearchIndexAnswer) => void;
  reject: (error: Error) => void;
  /** The hits that came ahead of the answer. */
  hits: SearchResult[];
};

export class WorkerFailedError extends Error {}

/** A request without its `id`, which the client gives it. */
type Unnumbered<T> = T extends unknown ? Omit<T, 'id'> : never;

export class SearchIndexClient {
  #worker: IndexWorker;
  #pending = new Map<number, Pending>();
  #nextId = 0;
  #failure: Error | undefined;
  /** The worker's album numbering as last sent with a list: later lists name albums by it. */
  #albumIds: readonly string[] | undefined;

  constructor(worker: IndexWorker) {
    this.#worker = worker;
    worker.onmessage = ({ data }) => {
      // taken from every list, asked for still or not: the worker sends each numbering once
      if (data.kind === 'listed') data = this.#withAlbums(data);
      const pending = this.#pending.get(data.id);
      if (!pending) return;
      if (data.kind === 'hits') {
        for (const hit of data.hits) pending.hits.push(hit);
        return;
      }
      this.#pending.delete(data.id);
      pending.resolve(data.kind === 'searched' ? { ...data, hits: [...pending.hits, ...data.hits] } : data);
    };
    worker.onerror = (event) => this.#fail(new WorkerFailedError(event.message || 'the search index worker failed'));
  }

  /** Set once the worker has failed; no request reaches it after that. */
  get failure(): Error | undefined {
    return this.#failure;
  }

  request(request: Unnumbered<SearchIndexRequest>): Promise<SearchIndexAnswer> {
    if (this.#failure) return Promise.reject(this.#failure);
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { resolve, reject, hits: [] });
      try {
        this.#worker.postMessage({ ...request, id } as SearchIndexRequest);
      } catch (error) {
        // a query or options that cannot be copied to the worker (functions among the options)
        this.#pending.delete(id);
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
  }

  /** A list with the album numbering it names: the one it brought, else the last one sent. */
  #withAlbums(list: Extract<SearchIndexMessage, { kind: 'listed' }>): SearchIndexMessage {
    if (list.albumIds) this.#albumIds = list.albumIds;
    else if (this.#albumIds) return { ...list, albumIds: this.#albumIds };
    else return { kind: 'failed', id: list.id, message: 'SEARCH INDEX | A list named albums that were never sent' };
    return list;
  }

  #fail(error: Error): void {
    this.#failure = error;
    this.#worker.terminate();
    for (const pending of this.#pending.values()) pending.reject(error);
    this.#pending.clear();
  }
}
