// The sender's sequence numbers go on from the last one sent, across visits of the page and
// restarts: the receiver remembers the highest number of each sender for as long as it runs and
// refuses any number that is not above it.
import { readLocalJson, writeLocalJson } from '$shell/storage';

export interface SequenceStore {
  last(): number;
  record(seq: number): void;
}

export const sequenceStorageKey = (senderDeviceId: string) => `remote-control-last-seq:${senderDeviceId}`;

export function storedSequence(senderDeviceId: string): SequenceStore {
  const key = sequenceStorageKey(senderDeviceId);
  return {
    last() {
      let value: unknown;
      try {
        value = readLocalJson<unknown>(key);
      } catch {
        return 0; // an unreadable record counts as none; the next send writes it anew
      }
      return typeof value === 'number' && Number.isSafeInteger(value) && value > 0 ? value : 0;
    },
    record: (seq) => writeLocalJson(key, seq)
  };
}
