// The folder listings and tag reads of an ingestion's fast pass, kept for its deep pass so that
// no folder is listed and no file read twice in one ingestion. Each kept read is handed out once;
// a listing is handed to the fast pass and once more to the deep pass. An ingestion chained to
// the scan that just listed the folders starts with the scan's listings, so it lists none again.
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
  private readonly listings: Map<string, SourceItem[]>;
  private bytes = 0;

  /** `listings`: the folders' items as the scan just listed them, by folder identifier. */
  constructor(
    private readonly budget = 64 * 1024 * 1024,
    listings?: ReadonlyMap<string, SourceItem[]>
  ) {
    this.listings = new Map(listings);
  }

  /**
   * A folder lister that first takes what was kept, else lists; the fast pass's (`keep`) keeps
   * its listing, taken or made, for the deep pass, which takes it for the last time.
   */
  lister(keep: boolean): (sourceId: string, list: () => Promise<SourceItem[]>) => Promise<SourceItem[]> {
    return async (sourceId, list) => {
      const kept = this.listings.get(sourceId);
      if (kept) {
        if (!keep) this.listings.delete(sourceId);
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
