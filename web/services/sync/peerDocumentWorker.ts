// The worker an import reads, checks and writes the peer's document in. The document's text and
// records live only here: the page hands over the bytes and gets back counts and the library
// records, and once the worker has ended, all it held goes with it.
import { answerPeerDocument, type PeerDocumentAnswer, type PeerDocumentRequest } from './peerDocumentMessages';

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<PeerDocumentRequest>) => void) | null;
  postMessage(message: PeerDocumentAnswer): void;
};

scope.onmessage = async ({ data }) => scope.postMessage(await answerPeerDocument(data));
