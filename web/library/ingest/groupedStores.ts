// Stores of the albums of folders in flight, grouped into shared transactions: a store that
// arrives while a transaction runs waits for it and joins the next one, so one transaction
// stores several albums while each keeps its own result. Within a group the stores of different
// albums run side by side, so their requests to the database overlap instead of each waiting for
// the one before; two stores that name one key (an album, a track identifier) never share a
// group, the later one waits for the next, so it sees what the earlier one wrote.
// A shared transaction that fails is undone as a whole and its stores are run again one by one,
// so a failure stays with its own folder. Every store must do only database work, or the shared
// transaction would end early. A request every store makes after its writes (the album count)
// can be made once for the whole group (`Together`).

/**
 * Asks for a request that every store of a group makes once its own writes are made (the album
 * count), named by `key`: it is made once for the group, by the first asker's `make`, when each
 * store of the group has asked for it or is done, so after every write the group makes before.
 */
export type Together = <T>(key: string, make: () => Promise<T>) => Promise<T>;

/** A store's work; `together` makes a request once for the store's group. */
export type StoreWork<R> = (together: Together) => Promise<R>;

interface Waiting<R> {
  keys: string[];
  work: StoreWork<R>;
  resolve: (result: R) => void;
  reject: (failure: unknown) => void;
}

export class GroupedStores<R> {
  private waiting: Waiting<R>[] = [];
  private draining = false;
  private unnamed = 0;

  /** `transaction` runs its work in one read-write transaction over every table a store writes. */
  constructor(private readonly transaction: (work: () => Promise<R[]>) => Promise<R[]>) {}

  /**
   * `keys` name what the store writes or must see written (its album, its tracks): stores that
   * share a key run one after the other.
   */
  store(work: StoreWork<R>, keys?: string | string[]): Promise<R> {
    const named = keys === undefined ? [`#${this.unnamed++}`] : typeof keys === 'string' ? [keys] : keys;
    return new Promise<R>((resolve, reject) => {
      this.waiting.push({ keys: named, work, resolve, reject });
      if (!this.draining) void this.drain();
    });
  }

  /**
   * The waiting stores that share no key with one before them: one that does waits for the next
   * group, and so does every later store sharing a key with it, so stores of one key keep their
   * order while the stores behind them of other keys go on (the disc folders of one album, which
   * come one after the other, would otherwise cut every group short).
   */
  private nextGroup(): Waiting<R>[] {
    const taken = new Set<string>();
    const held = new Set<string>();
    const group: Waiting<R>[] = [];
    const left: Waiting<R>[] = [];
    for (const entry of this.waiting) {
      const free = !entry.keys.some((key) => taken.has(key) || held.has(key));
      for (const key of entry.keys) (free ? taken : held).add(key);
      (free ? group : left).push(entry);
    }
    this.waiting = left;
    return group;
  }

  private async drain(): Promise<void> {
    this.draining = true;
    while (this.waiting.length > 0) {
      const group = this.nextGroup();
      try {
        // each work starts inside the transaction's own call, where the database library sees it
        const results = await this.transaction(() => runGroup(group.map(({ work }) => work)));
        group.forEach((entry, index) => entry.resolve(results[index]));
      } catch (failure) {
        if (group.length === 1) group[0].reject(failure);
        else for (const entry of group) await this.runAlone(entry);
      }
    }
    this.draining = false;
  }

  private runAlone({ work, resolve, reject }: Waiting<R>): Promise<void> {
    return this.transaction(() => runGroup([work])).then(([result]) => resolve(result), reject);
  }
}

/**
 * Runs the works of one group side by side. A request asked for `together` waits until no work
 * of the group is busy (each has asked for a shared request or is done), then is made once and
 * answers every work that asked for it.
 */
function runGroup<R>(works: StoreWork<R>[]): Promise<R[]> {
  let busy = works.length;
  const asked = new Map<string, { waiting: number; start: () => void; answer: Promise<unknown> }>();
  const startAsked = () => {
    if (busy > 0 || asked.size === 0) return;
    const entries = [...asked.values()];
    asked.clear();
    for (const entry of entries) {
      busy += entry.waiting;
      entry.start();
    }
  };
  const together: Together = <T>(key: string, make: () => Promise<T>) => {
    let entry = asked.get(key);
    if (!entry) {
      let start = () => {};
      const answer = new Promise<unknown>((resolve, reject) => {
        start = () => {
          try {
            make().then(resolve, reject);
          } catch (failure) {
            reject(failure);
          }
        };
      });
      entry = { waiting: 0, start, answer };
      asked.set(key, entry);
    }
    entry.waiting += 1;
    busy -= 1;
    startAsked();
    return entry.answer as Promise<T>;
  };
  return Promise.all(
    works.map(async (work) => {
      try {
        return await work(together);
      } finally {
        busy -= 1;
        startAsked();
      }
    })
  );
}
