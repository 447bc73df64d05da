// The state of a paged album list: the albums shown, the next offset, whether more exist, the
// loading flag and the count. A list is reset when its page opens (or its subject changes); a
// reset makes the answers of reads still under way for the old subject be ignored.
import type { AlbumRecord } from '$library/records';
import type { AlbumPage } from './categoryQueries';

export class PagedAlbums {
  items = $state.raw<(AlbumRecord & { index: number })[]>([]);
  offset = $state(0);
  hasMore = $state(true);
  loading = $state(false);
  count = $state(0);
  error = $state.raw<unknown>(undefined);
  #generation = 0;
  #fetch: (offset: number) => Promise<AlbumPage> = async () => ({ items: [], hasMore: false });

  /** Starts over for a new reader and count, loads the first page and reads the count beside it. */
  reset(fetch: (offset: number) => Promise<AlbumPage>, count: () => Promise<number>): Promise<void> {
    this.#generation++;
    this.#fetch = fetch;
    this.items = [];
    this.offset = 0;
    this.hasMore = true;
    this.loading = false;
    this.count = 0;
    this.error = undefined;
    const generation = this.#generation;
    count().then(
      (value) => generation === this.#generation && (this.count = value),
      (failure) => console.warn('BROWSE | Count failed', failure)
    );
    return this.loadMore();
  }

  /** Loads the next page; does nothing while a page is loading or when nothing more remains. */
  async loadMore(): Promise<void> {
    if (this.loading || !this.hasMore) return;
    const generation = this.#generation;
    this.loading = true;
    try {
      const page = await this.#fetch(this.offset);
      if (generation !== this.#generation) return;
      this.items = [...this.items, ...page.items];
      this.hasMore = page.hasMore;
      this.offset += page.consumed ?? page.items.length;
    } catch (failure) {
      if (generation !== this.#generation) return;
      // a failed read ends the paging; the failure is shown instead of more albums
      this.hasMore = false;
      this.error = failure;
    } finally {
      if (generation === this.#generation) this.loading = false;
    }
  }
}
