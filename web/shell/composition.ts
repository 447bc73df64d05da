// Composition helpers: a chain of asynchronous steps, callbacks around one operation, and a
// record built by a list of operations (each run in series, by the strategy the caller picks).
import { collect, reduceSeriesValueSync, type SeriesError, type StrategyOption } from './series';

type MaybePromise<T> = T | Promise<T>;

/** A step takes what the step before it gave; the chain does not check the types in between. */
type PipeStep = (value: never) => unknown;

/** Chains functions on one input, each on the awaited result of the one before; stops at nothing. */
export function pipeAsync(...fns: PipeStep[]): (input: unknown) => Promise<unknown> {
  return async (input) => {
    let value = await input;
    if (value === undefined) return undefined;
    for (const fn of fns) {
      value = await (fn as (value: unknown) => unknown)(value);
      if (value === undefined) return undefined;
    }
    return value;
  };
}

export interface Hooks<R> {
  onStart?: () => unknown;
  onSuccess?: (value: R) => unknown;
  onError?: (error: unknown) => unknown;
  onFinally?: () => unknown;
}

/** Wraps an operation with callbacks; a failure goes to `onError` and the call gives null. */
export function withHooks<A extends unknown[], R>(
  operation: (...args: A) => MaybePromise<R>,
  hooks: Hooks<R> = {}
): (...args: A) => Promise<R | null> {
  return async (...args) => {
    try {
      hooks.onStart?.();
      const value = await operation(...args);
      await hooks.onSuccess?.(value);
      return value;
    } catch (error) {
      // a failure inside onError itself reaches the caller, after onFinally
      await hooks.onError?.(error);
      return null;
    } finally {
      hooks.onFinally?.();
    }
  };
}

export type State = Record<string, unknown>;
export type Operation = (state: State) => unknown;

export interface OperationError {
  operation: string;
  error: unknown;
  index: number;
  total?: number;
}

export interface FlowOptions {
  strategy?: StrategyOption;
  onError?: (failure: OperationError) => unknown;
  onFailure?: (failure: OperationError) => unknown;
}

export interface FlowResult {
  value: State;
  errors: OperationError[];
  failure: false | OperationError;
}

/** An operation for `flowSync` that sets one field to the function's value (nothing: no change). */
export function assignField(key: string, fn: (state: State) => unknown): Operation {
  const operation = (state: State) => {
    const value = fn(state);
    return value === undefined ? {} : { [key]: value };
  };
  Object.defineProperty(operation, 'name', { value: `assignField(${key})` });
  return operation;
}

const isRecord = (value: unknown): value is State =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const operationName = (operation: Operation, index: number) => operation.name || `operation-${index}`;

/** Builds one state record from a list of operations, each merged over the state so far. */
export function flowSync(operations: Operation[], options: FlowOptions = {}): (initialState: State) => FlowResult {
  if (!Array.isArray(operations)) throw new TypeError('flowSync() requires an array of operations');
  if (operations.some((op) => typeof op !== 'function'))
    throw new TypeError('flowSync() requires every operation to be a function');
  const describe = (failure: SeriesError<Operation>): OperationError => ({
    operation: operationName(failure.item, failure.index),
    error: failure.error,
    index: failure.index,
    ...(failure.total === undefined ? {} : { total: failure.total })
  });
  return (initialState) => {
    if (!isRecord(initialState))
      throw new TypeError('flowSync() requires initialState to be a non-null, non-array object');
    const run = reduceSeriesValueSync(
      operations,
      (state: State, operation, index) => {
        const out = operation(state);
        if (!isRecord(out))
          throw new TypeError(`Operation ${operationName(operation, index)} must return a non-null, non-array object`);
        return { ...state, ...out };
      },
      initialState,
      {
        strategy: options.strategy ?? collect,
        onError: options.onError && ((failure) => options.onError!(describe(failure))),
        onFailure: options.onFailure && ((failure) => options.onFailure!(describe(failure)))
      }
    );
    return {
      value: run.value,
      errors: run.errors.map(describe),
      failure: run.failure && describe(run.failure)
    };
  };
}
