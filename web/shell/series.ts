// Runs a step over items strictly one at a time and hands back what succeeded together with what
// failed, under a strategy the caller picks. Each helper is written once as a generator that
// yields every value it has to wait for; an asynchronous driver awaits them and a synchronous
// driver passes them straight back, which gives the synchronous twins the same behaviour.

export type StrategyName = 'collect' | 'failFast' | 'throw';
export interface Strategy {
  readonly name: StrategyName;
}

export const collect: Strategy = Object.freeze({ name: 'collect' });
export const failFast: Strategy = Object.freeze({ name: 'failFast' });
const throwStrategy: Strategy = Object.freeze({ name: 'throw' });
export { throwStrategy as throw };

export type StrategyOption = Strategy | StrategyName;

export interface SeriesError<I = unknown> {
  item: I;
  error: unknown;
  index: number;
  /** Only in the `onError` callback, and only when the number of items is known. */
  total?: number;
}

export interface SeriesResult<R, I = unknown> {
  results: R[];
  errors: SeriesError<I>[];
  failure: false | SeriesError<I>;
}

export interface SeriesValueResult<V, I = unknown> {
  value: V;
  errors: SeriesError<I>[];
  failure: false | SeriesError<I>;
}

export interface SeriesProgress<I, R> {
  item: I;
  result: R;
  index: number;
  total?: number;
}

type MaybePromise<T> = T | Promise<T>;

interface FailureCallbacks<I> {
  strategy?: StrategyOption;
  onError?: (failure: SeriesError<I>) => unknown;
  onFailure?: (failure: SeriesError<I>) => unknown;
}

export interface MapSeriesOptions<I, R> extends FailureCallbacks<I> {
  /** Visit at most this many items, failed ones included. */
  take?: number;
  /** The number reported as `total`. */
  total?: number;
  /** Milliseconds to wait after each item that succeeded (asynchronous helpers only). */
  pause?: number;
  onProgress?: (progress: SeriesProgress<I, R>) => unknown;
}

export interface ReduceSeriesOptions<I> extends FailureCallbacks<I> {
  /** Keep the accumulator after each item in `results` (true by default); false gives `value`. */
  storePartialResults?: boolean;
}

export type SeriesItems<I> = Iterable<I | Promise<I>> | AsyncIterable<I>;
export type Predicate<I> = ((item: I, index: number) => MaybePromise<boolean>) | Partial<Record<keyof I, unknown>>;

function strategyName(option: StrategyOption | undefined, fallback: StrategyName): StrategyName {
  if (!option) return fallback;
  return typeof option === 'string' ? option : option.name;
}

function knownTotal(items: unknown, total?: number, take?: number): number | undefined {
  let known = total;
  if (known === undefined && items !== null && typeof items === 'object' && 'length' in items)
    known = Number((items as { length: unknown }).length);
  if (take !== undefined) known = known === undefined ? take : Math.min(take, known);
  return known;
}

function withTotal<I>(failure: SeriesError<I>, total: number | undefined): SeriesError<I> {
  return total === undefined ? { ...failure } : { ...failure, total };
}

const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

// A generator body: every `yield` is a value the driver waits for (or passes back unchanged).
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Body<T> = Generator<unknown, T, any>;

async function runAsync<T>(body: Body<T>): Promise<T> {
  let step = body.next();
  while (!step.done) {
    let value: unknown;
    try {
      value = await step.value;
    } catch (error) {
      step = body.throw(error);
      continue;
    }
    step = body.next(value);
  }
  return step.value;
}

function runSync<T>(body: Body<T>): T {
  let step = body.next();
  while (!step.done) step = body.next(step.value);
  return step.value;
}

function openIterator(items: SeriesItems<unknown>): Iterator<unknown> | AsyncIterator<unknown> {
  const source = items as Partial<AsyncIterable<unknown> & Iterable<unknown>>;
  const open = (source[Symbol.asyncIterator] ?? source[Symbol.iterator]) as
    ((this: unknown) => Iterator<unknown> | AsyncIterator<unknown>) | undefined;
  if (!open) throw new TypeError('series items must be a list or a sequence');
  return open.call(items);
}

// Pulls the next item of the sequence (a pending item is awaited before its step): the item, or
// `done` when the sequence is exhausted.
const done = Symbol('done');
function* pull(iterator: Iterator<unknown> | AsyncIterator<unknown>): Body<unknown> {
  const next = (yield iterator.next()) as IteratorResult<unknown>;
  if (next.done) return done;
  return yield next.value;
}

function* mapBody<I, R>(
  items: SeriesItems<I>,
  step: (item: I, index: number) => unknown,
  options: MapSeriesOptions<I, R>,
  pauses: boolean
): Body<SeriesResult<R, I>> {
  const strategy = strategyName(options.strategy, 'collect');
  const total = knownTotal(items, options.total, options.take);
  const results: R[] = [];
  const errors: SeriesError<I>[] = [];
  const iterator = openIterator(items);
  let index = 0;
  try {
    while (options.take === undefined || index < options.take) {
      const item = (yield* pull(iterator)) as I | typeof done;
      if (item === done) break;
      try {
        const value = (yield step(item, index)) as R | undefined;
        if (value !== undefined) {
          yield options.onProgress?.({ item, result: value, index, ...(total === undefined ? {} : { total }) });
          results.push(value);
        }
        if (pauses && options.pause) yield sleep(options.pause);
      } catch (error) {
        if (strategy === 'throw') throw error;
        const failure: SeriesError<I> = { item, error, index };
        yield options.onError?.(withTotal(failure, total));
        if (strategy === 'failFast') {
          void options.onFailure?.(failure);
          return { results: [], errors: [], failure };
        }
        errors.push(failure);
      }
      index++;
    }
  } finally {
    yield iterator.return?.();
  }
  return { results, errors, failure: false };
}

function* reduceBody<I, V>(
  items: SeriesItems<I>,
  reducer: (accumulator: V, item: I, index: number) => unknown,
  initial: V,
  options: ReduceSeriesOptions<I>
): Body<SeriesValueResult<V, I> & { results: V[] }> {
  const strategy = strategyName(options.strategy, 'failFast');
  const total = knownTotal(items);
  const results: V[] = [];
  const errors: SeriesError<I>[] = [];
  const iterator = openIterator(items);
  let accumulator = initial;
  try {
    for (let index = 0; ; index++) {
      const item = (yield* pull(iterator)) as I | typeof done;
      if (item === done) break;
      try {
        accumulator = (yield reducer(accumulator, item, index)) as V;
        results.push(accumulator);
      } catch (error) {
        if (strategy === 'throw') throw error;
        const failure: SeriesError<I> = { item, error, index };
        yield options.onError?.(withTotal(failure, total));
        if (strategy === 'failFast') {
          void options.onFailure?.(failure);
          return { results: [], value: accumulator, errors: [], failure };
        }
        errors.push(failure);
      }
    }
  } finally {
    yield iterator.return?.();
  }
  return { results, value: accumulator, errors, failure: false };
}

function matcher<I>(predicate: Predicate<I>): (item: I, index: number) => MaybePromise<boolean> {
  if (typeof predicate === 'function') return predicate;
  const fields = Object.entries(predicate);
  return (item) => fields.every(([key, value]) => (item as Record<string, unknown>)[key] === value);
}

// --- asynchronous helpers

export function mapSeries<I, R>(
  items: SeriesItems<I>,
  step: (item: I, index: number) => MaybePromise<R | undefined | void>,
  options?: MapSeriesOptions<I, R>
): Promise<SeriesResult<R, I>>;
export function mapSeries<I, R>(
  step: (item: I, index: number) => MaybePromise<R | undefined | void>,
  options?: MapSeriesOptions<I, R>
): (items: SeriesItems<I>) => Promise<SeriesResult<R, I>>;
export function mapSeries(...args: unknown[]): unknown {
  return mapWith(args, true);
}

export function filterSeries<I>(
  items: SeriesItems<I>,
  predicate: Predicate<I>,
  options?: MapSeriesOptions<I, I>
): Promise<SeriesResult<I, I>>;
export function filterSeries<I>(
  predicate: Predicate<I>,
  options?: MapSeriesOptions<I, I>
): (items: SeriesItems<I>) => Promise<SeriesResult<I, I>>;
export function filterSeries(...args: unknown[]): unknown {
  return filterWith(args, true);
}

type Step = (item: unknown, index: number) => unknown;

// Both call forms: (items, step, options) runs at once, (step, options) gives a function of items.
function curried(
  args: unknown[],
  isCurried: boolean,
  asynchronous: boolean,
  makeStep: (given: never) => Step
): unknown {
  const [items, given, options] = (isCurried ? [undefined, ...args] : args) as [
    SeriesItems<unknown>,
    never,
    MapSeriesOptions<unknown, unknown>?
  ];
  const step = makeStep(given);
  const run = (list: SeriesItems<unknown>) => {
    const body = mapBody(list, step, options ?? {}, asynchronous);
    return asynchronous ? runAsync(body) : runSync(body);
  };
  return isCurried ? run : run(items);
}

function mapWith(args: unknown[], asynchronous: boolean): unknown {
  return curried(args, typeof args[0] === 'function', asynchronous, (step: Step) => step);
}

function filterWith(args: unknown[], asynchronous: boolean): unknown {
  return curried(args, !isIterable(args[0]), asynchronous, (predicate: Predicate<unknown>): Step => {
    const test = matcher(predicate);
    return (item, index) => {
      const passed = test(item, index);
      if (!asynchronous) return passed ? item : undefined;
      return Promise.resolve(passed).then((ok) => (ok ? item : undefined));
    };
  });
}

function isIterable(value: unknown): boolean {
  return (
    value !== null &&
    typeof value === 'object' &&
    (Symbol.iterator in (value as object) || Symbol.asyncIterator in (value as object))
  );
}

export function reduceSeries<I, V>(
  items: SeriesItems<I>,
  reducer: (accumulator: V, item: I, index: number) => MaybePromise<V>,
  initial: V,
  options: ReduceSeriesOptions<I> & { storePartialResults: false }
): Promise<SeriesValueResult<V, I>>;
export function reduceSeries<I, V>(
  items: SeriesItems<I>,
  reducer: (accumulator: V, item: I, index: number) => MaybePromise<V>,
  initial: V,
  options?: ReduceSeriesOptions<I>
): Promise<SeriesResult<V, I>>;
export async function reduceSeries<I, V>(
  items: SeriesItems<I>,
  reducer: (accumulator: V, item: I, index: number) => MaybePromise<V>,
  initial: V,
  options: ReduceSeriesOptions<I> = {}
): Promise<SeriesResult<V, I> | SeriesValueResult<V, I>> {
  return shapeReduce(
    await runAsync(reduceBody(items, reducer, initial, options)),
    options.storePartialResults !== false
  );
}

export async function reduceSeriesValue<I, V>(
  items: SeriesItems<I>,
  reducer: (accumulator: V, item: I, index: number) => MaybePromise<V>,
  initial: V,
  options: ReduceSeriesOptions<I> = {}
): Promise<SeriesValueResult<V, I>> {
  return shapeReduce(await runAsync(reduceBody(items, reducer, initial, options)), false) as SeriesValueResult<V, I>;
}

function shapeReduce<V, I>(
  run: SeriesValueResult<V, I> & { results: V[] },
  partial: boolean
): SeriesResult<V, I> | SeriesValueResult<V, I> {
  return partial
    ? { results: run.results, errors: run.errors, failure: run.failure }
    : { value: run.value, errors: run.errors, failure: run.failure };
}

// --- synchronous twins

export function mapSeriesSync<I, R>(
  items: Iterable<I>,
  step: (item: I, index: number) => R | undefined | void,
  options?: MapSeriesOptions<I, R>
): SeriesResult<R, I>;
export function mapSeriesSync<I, R>(
  step: (item: I, index: number) => R | undefined | void,
  options?: MapSeriesOptions<I, R>
): (items: Iterable<I>) => SeriesResult<R, I>;
export function mapSeriesSync(...args: unknown[]): unknown {
  return mapWith(args, false);
}

export function filterSeriesSync<I>(
  items: Iterable<I>,
  predicate: Predicate<I>,
  options?: MapSeriesOptions<I, I>
): SeriesResult<I, I>;
export function filterSeriesSync<I>(
  predicate: Predicate<I>,
  options?: MapSeriesOptions<I, I>
): (items: Iterable<I>) => SeriesResult<I, I>;
export function filterSeriesSync(...args: unknown[]): unknown {
  return filterWith(args, false);
}

export function reduceSeriesSync<I, V>(
  items: Iterable<I>,
  reducer: (accumulator: V, item: I, index: number) => V,
  initial: V,
  options: ReduceSeriesOptions<I> & { storePartialResults: false }
): SeriesValueResult<V, I>;
export function reduceSeriesSync<I, V>(
  items: Iterable<I>,
  reducer: (accumulator: V, item: I, index: number) => V,
  initial: V,
  options?: ReduceSeriesOptions<I>
): SeriesResult<V, I>;
export function reduceSeriesSync<I, V>(
  items: Iterable<I>,
  reducer: (accumulator: V, item: I, index: number) => V,
  initial: V,
  options: ReduceSeriesOptions<I> = {}
): SeriesResult<V, I> | SeriesValueResult<V, I> {
  return shapeReduce(runSync(reduceBody(items, reducer, initial, options)), options.storePartialResults !== false);
}

export function reduceSeriesValueSync<I, V>(
  items: Iterable<I>,
  reducer: (accumulator: V, item: I, index: number) => V,
  initial: V,
  options: ReduceSeriesOptions<I> = {}
): SeriesValueResult<V, I> {
  return shapeReduce(runSync(reduceBody(items, reducer, initial, options)), false) as SeriesValueResult<V, I>;
}
