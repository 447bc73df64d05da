// What the import's document worker is asked and answers, and the work it does for one request:
// the document read, checked and written into the named library database. A failure crosses as
// its kind and details, so the page words it exactly as one made on the page.
import { KorvelDatabase } from '$library/database';
import { ImportFailure, writePeerDocument, type ImportFailureKind, type WrittenDocument } from './peerDocument';

export interface PeerDocumentRequest {
  bytes: Uint8Array;
  databaseName: string;
}

type FailureAnswer = {
  kind: 'failed';
  message: string;
  name?: string;
  failureKind?: ImportFailureKind;
  seconds?: number;
  reason?: string;
};

export type PeerDocumentAnswer = { kind: 'written'; document: WrittenDocument } | FailureAnswer;

function failureAnswer(failure: unknown): FailureAnswer {
  if (failure instanceof ImportFailure)
    return {
      kind: 'failed',
      message: failure.message,
      failureKind: failure.kind,
      seconds: failure.seconds,
      reason: failure.reason
    };
  if (failure instanceof Error) return { kind: 'failed', message: failure.message, name: failure.name };
  return { kind: 'failed', message: String(failure) };
}

/** The failure an answer tells of, as the page throws it. */
export function answeredFailure(answer: FailureAnswer): Error {
  if (answer.failureKind)
    return new ImportFailure(answer.failureKind, answer.message, { seconds: answer.seconds, reason: answer.reason });
  const error = new Error(answer.message);
  if (answer.name) error.name = answer.name;
  return error;
}

/** Writes the request's document into its database (opened for it, closed after). */
export async function answerPeerDocument({ bytes, databaseName }: PeerDocumentRequest): Promise<PeerDocumentAnswer> {
  const database = new KorvelDatabase(databaseName);
  try {
    return { kind: 'written', document: await writePeerDocument(bytes, database) };
  } catch (failure) {
    return failureAnswer(failure);
  } finally {
    database.close();
  }
}
