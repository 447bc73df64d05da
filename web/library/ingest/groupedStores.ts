// Stores of the albums of folders in flight, grouped into shared transactions: a store that
// arrives while a transaction runs waits for it and joins the next one, so one transaction
// stores several albums while each keeps its own result. Within a group the stores of different
// albums run side by side, so their requests to the database overlap instead of each waiting for
// the one before; two stores of one album never share a group, the later one waits for the next.
// A shared transaction that fails is undone as a whole and its stores are run again one by one,
// so a failure stays with its own folder. Every store must do only database work, or the shared
// transaction would end early.

interface Waiting<R> {
  key: string;
  work: () => Promise<R>;
  resolve: (result: R) => void;
  reject: (failure: unknown) => void;
}

export class GroupedStores<R> {
  private waiting: Waiting<R>[] = [];
  private draining = false;
  private unnamed = 0;

  /** `transaction` runs its work in one read-write transaction over every table a store writes. */
  constructor(private readonly transaction: (work: () => Promise<R[]>) => Promise<R[]>) {}

  /** `key` names what the store writes (the album): stores with one key run one after the other. */
  store(work: () => Promise<R>, key?: string): Promise<R> {
    return new Promise<R>((resolve, reject) => {
      this.waiting.push({ key: key ?? `#${this.unnamed++}`, work, resolve, reject });
      if (!this.draining) void this.drain();
    });
  }

  /** The waiting stores up to the first whose key is already taken, which waits for the next group. */
  private nextGroup(): Waiting<R>[] {
    const keys = new Set<string>();
    let end = 0;
    while (end < this.waiting.length && !keys.has(this.waiting[end].key)) keys.add(this.waiting[end++].key);
    return this.waiting.splice(0, end);
  }

  private async drain(): Promise<void> {
    this.draining = true;
    while (this.waiting.length > 0) {
      const group = this.nextGroup();
      try {
        // each work starts inside the transaction's own call, where the database library sees it
        const results = await this.transaction(() => Promise.all(group.map(({ work }) => work())));
        group.forEach((entry, index) => entry.resolve(results[index]));
      } catch (failure) {
        if (group.length === 1) group[0].reject(failure);
        else for (const entry of group) await this.runAlone(entry);
      }
    }
    this.draining = false;
  }

  private runAlone({ work, resolve, reject }: Waiting<R>): Promise<void> {
    return this.transaction(async () => [await work()]).then(([result]) => resolve(result), reject);
  }
}
