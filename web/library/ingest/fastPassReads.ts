// The folder listings and tag reads of an ingestion's fast pass, kept for its deep pass so that
// no folder is listed and no file read twice in one ingestion. Each kept one is handed out once.
// Embedded pictures make reads large, so the reads kept are bounded by their bytes; a read beyond
// the bound is simply read again later.
import type { TagReader } from '../cataloguing/albumBuilder';
import type { SourceItem } from '../cataloguing/trackRecords';
import { readTagsInPool } from '../tags/tagWorkerPool';

type TagRead = Awaited<ReturnType<TagReader>>;

const keyOf = (item: SourceItem) => item.href ?? item.sourceRef;

function pictureBytes(read: TagRead): number {
  return (read.common.picture ?? []).reduce((sum, picture) => sum + picture.data.length, 0);
}

export class FastPassReads {
  private readonly kept = new Map<string, { read: TagRead; bytes: number }>();
  private readonly listings = new Map<string, SourceItem[]>();
  private bytes = 0;

  constructor(private readonly budget = 64 * 1024 * 1024) {}

  /** A folder lister that keeps what it lists (`keep`) or first takes what was kept. */
  lister(keep: boolean): (sourceId: string, list: () => Promise<SourceItem[]>) => Promise<SourceItem[]> {
    return async (sourceId, list) => {
      const kept = this.listings.get(sourceId);
      if (kept) {
        this.listings.delete(sourceId);
        return kept;
      }
      const items = await list();
      if (keep) this.listings.set(sourceId, items);
      return items;
    };
  }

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
