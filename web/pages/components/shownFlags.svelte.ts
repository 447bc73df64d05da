// Flags of the items shown in the document (track rows, album cards), read by one live query over
// the items shown instead of one or more per item (twenty track rows made sixty subscriptions, a
// scrolled album grid one per card, each a database read and a redraw of its item). An item
// watches its flags while it is shown; the query starts over once per change of the shown items
// (a whole new list is one change) and runs again whenever what it reads changes.
import { liveQuery, type Subscription } from 'dexie';

export interface ShownFlags<T> {
  /** Keeps the item's flags read while the returned function has not been called. */
  watch(id: string): () => void;
  /** The item's flags as last read; undefined until the first read that covers it answers. */
  get(id: string): T | undefined;
}

/** Flags read by `read` for the items watched; `failure` begins the line logged when a read fails. */
export function shownFlags<T>(
  read: (ids: string[]) => Promise<ReadonlyMap<string, T>>,
  failure: string
): ShownFlags<T> {
  const watched = new Map<string, number>();
  let flags = $state.raw<ReadonlyMap<string, T>>(new Map());
  let subscription: Subscription | undefined;
  let restartDue = false;

  function restart() {
    restartDue = false;
    subscription?.unsubscribe();
    subscription = undefined;
    const ids = [...watched.keys()];
    if (ids.length === 0) {
      flags = new Map();
      return;
    }
    // until the new answer comes, the items still shown keep the flags they had
    subscription = liveQuery(() => read(ids)).subscribe({
      next(value) {
        flags = value;
      },
      error(error: unknown) {
        console.error(failure, error);
      }
    });
  }

  function changed() {
    if (restartDue) return;
    restartDue = true;
    queueMicrotask(restart);
  }

  return {
    watch(id) {
      const count = watched.get(id) ?? 0;
      watched.set(id, count + 1);
      if (count === 0) changed();
      let released = false;
      return () => {
        if (released) return;
        released = true;
        const left = (watched.get(id) ?? 1) - 1;
        if (left > 0) {
          watched.set(id, left);
        } else {
          watched.delete(id);
          changed();
        }
      };
    },
    get(id) {
      return flags.get(id);
    }
  };
}
