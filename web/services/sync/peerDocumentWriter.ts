// The page's side of the import's document worker: the bytes go over (handed, not copied), what
// was written comes back. Where no worker can be made, the same work runs on the page.
import { db } from '$library/database';
import { adoptSearchableWrite } from '$library/search/searchLibraryChanges';
import { writePeerDocument, type WrittenDocument } from './peerDocument';
import { answeredFailure, type PeerDocumentAnswer, type PeerDocumentRequest } from './peerDocumentMessages';
import PeerDocumentWorker from './peerDocumentWorker?worker&inline';

/** What the writer needs of a worker: the browser's `Worker`, or a stand-in in tests. */
export interface DocumentWorker {
  postMessage(request: PeerDocumentRequest, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<PeerDocumentAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  terminate(): void;
}

let makeWorker: (() => DocumentWorker) | undefined =
  typeof Worker === 'undefined' ? undefined : () => new PeerDocumentWorker() as unknown as DocumentWorker;

/** Where the document worker comes from: the bundled one, a stand-in (tests), or none (on the page). */
export function usePeerDocumentWorker(make: (() => DocumentWorker) | undefined): void {
  makeWorker = make;
}

function inWorker(worker: DocumentWorker, bytes: Uint8Array): Promise<WrittenDocument> {
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => (data.kind === 'written' ? resolve(data.document) : reject(answeredFailure(data)));
    worker.onerror = (event) => {
      event.preventDefault();
      reject(new Error(event.message || 'the import worker failed'));
    };
    // a view of part of a buffer is copied out, so that only the document's bytes are handed over
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : bytes.slice();
    worker.postMessage({ bytes: whole, databaseName: db.name }, [whole.buffer]);
  });
}

/**
 * Reads, checks and writes a peer's document given as the bytes of its answer, in a worker of its
 * own that ends with the import; on the page where no worker can be made. The bytes are handed to
 * the worker: the caller must not use them after.
 */
export async function writePeerBytes(bytes: Uint8Array): Promise<WrittenDocument> {
  let worker: DocumentWorker | undefined;
  try {
    worker = makeWorker?.();
  } catch (failure) {
    console.warn('SYNC | No import worker, writing on the page |', failure);
  }
  if (!worker) return writePeerDocument(bytes);
  try {
    const document = await inWorker(worker, bytes);
    // written through the worker's own database object: what the page kept of the tables is stale
    // now, and the word of the write may reach the page only after this answer
    db.reads.forget('all');
    // the index then reads only the records written, and is kept under the mark they left
    await adoptSearchableWrite(db, document.searchable);
    return document;
  } finally {
    worker.terminate();
  }
}
