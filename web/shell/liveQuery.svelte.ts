// A live database query owned by a component: the database wrapper runs the query again whenever
// a table it read changes, and the subscription starts over when the dependencies change.
import { liveQuery } from 'dexie';
import { untrack } from 'svelte';

export interface LiveQueryRecord<T> {
  readonly current: T | undefined;
  readonly isLoading: boolean;
  readonly error: unknown;
}

/** Call while a component (or an effect root) initialises; the subscription ends with it. */
export function useLiveQuery<T>(query: () => T | Promise<T>, dependencies?: () => unknown): LiveQueryRecord<T> {
  let current = $state.raw<T | undefined>(undefined);
  let isLoading = $state(true);
  let error = $state.raw<unknown>(undefined);

  $effect(() => {
    dependencies?.();
    const subscription = untrack(() =>
      // a query that throws at once fails like one that rejects
      liveQuery(() => {
        try {
          return query();
        } catch (failure) {
          return Promise.reject(failure);
        }
      }).subscribe({
        next(value) {
          error = undefined;
          if (value === undefined) {
            isLoading = true;
          } else {
            current = value;
            isLoading = false;
          }
        },
        error(failure) {
          error = failure;
          isLoading = false;
        }
      })
    );
    return () => subscription.unsubscribe();
  });

  return {
    get current() {
      return current;
    },
    get isLoading() {
      return isLoading;
    },
    get error() {
      return error;
    }
  };
}
