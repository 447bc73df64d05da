// Stores of the albums of folders in flight, grouped into shared transactions: a store that
// arrives while a transaction runs waits for it and joins the next one, so one transaction
// stores several albums while each keeps its own result. A shared transaction that fails is
// undone as a whole and its stores are run again one by one, so a failure stays with its own
// folder. Every store must do only database work, or the shared transaction would end early.

interface Waiting<R> {
  work: () => Promise<R>;
  resolve: (result: R) => void;
  reject: (failure: unknown) => void;
}

export class GroupedStores<R> {
  private waiting: Waiting<R>[] = [];
  private draining = false;

  /** `transaction` runs its work in one read-write transaction over every table a store writes. */
  constructor(private readonly transaction: (work: () => Promise<R[]>) => Promise<R[]>) {}

  store(work: () => Promise<R>): Promise<R> {
    return new Promise<R>((resolve, reject) => {
      this.waiting.push({ work, resolve, reject });
      if (!this.draining) void this.drain();
    });
  }

  private async drain(): Promise<void> {
    this.draining = true;
    while (this.waiting.length > 0) {
      const group = this.waiting.splice(0);
      try {
        const results = await this.transaction(async () => {
          const done: R[] = [];
          for (const { work } of group) done.push(await work());
          return done;
        });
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
