// The tag reads of an ingestion's fast pass, kept for its deep pass so that no file is read twice
// in one ingestion. Each kept read is handed out once. Embedded pictures make reads large, so
// what is kept is bounded by their bytes; a read beyond the bound is simply read again later.
import type { TagReader } from '../records/albumBuilder';
import type { SourceItem } from '../records/trackRecords';
import { readTagsInPool } from '../tags/tagWorkerPool';

type TagRead = Awaited<ReturnType<TagReader>>;

const keyOf = (item: SourceItem) => item.href ?? item.sourceRef;

function pictureBytes(read: TagRead): number {
  return (read.common.picture ?? []).reduce((sum, picture) => sum + picture.data.length, 0);
}

export class FastPassReads {
  private readonly kept = new Map<string, { read: TagRead; bytes: number }>();
  private bytes = 0;

  constructor(private readonly budget = 64 * 1024 * 1024) {}

  /** A reader that keeps what it reads (`keep`) or first takes what was kept. */
  reader(keep: boolean, read: TagReader = readTagsInPool): TagReader {
    return async (item) => {
      const key = keyOf(item);
      const kept = this.kept.get(key);
      if (kept) {
        this.kept.delete(key);
        this.bytes -= kept.bytes;
        return kept.read;
      }
      const fresh = await read(item);
      const bytes = pictureBytes(fresh);
      if (keep && this.bytes + bytes <= this.budget) {
        this.kept.set(key, { read: fresh, bytes });
        this.bytes += bytes;
      }
      return fresh;
    };
  }

  get size(): number {
    return this.kept.size;
  }
}
