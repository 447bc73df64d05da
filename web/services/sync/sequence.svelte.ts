// A runner of named stages that shows which one runs: the import page's five stages run on it.
import { errorMessage } from '$shell/errors';
import { reduceSeriesValue } from '$shell/series';
import { withHooks } from '$shell/composition';

export type RunContext = Record<string, unknown>;

export interface Step {
  name: string;
  label?: string;
  activeLabel?: string;
  successLabel?: string;
  fn: (context: RunContext) => unknown;
}

export type StageStatus = 'pending' | 'active' | 'success' | 'error';

export interface Stage {
  readonly id: number;
  readonly name: string;
  label: string;
  status: StageStatus;
  readonly progress: number;
}

export interface Sequence {
  readonly stages: Stage[];
  readonly current: Stage | undefined;
  readonly error: string;
  /** What the failing step threw (for the page to word it), undefined without a failure. */
  readonly failure: unknown;
  /** The context after the last step of a run that completed, undefined otherwise. */
  readonly outcome: RunContext | undefined;
  readonly isComplete: boolean;
  run(argument?: RunContext): Promise<void>;
  /** Back to every stage pending, no error and no outcome (the run under way, if any, goes on). */
  reset(): void;
}

const PENDING = 'Pending...';

export function createSequence({ steps = [] }: { steps?: Step[] } = {}): Sequence {
  const stages = $state<Stage[]>(
    steps.map((step, i) => ({
      id: i + 1,
      name: step.name,
      label: step.label ?? PENDING,
      status: 'pending',
      progress: Math.round(((i + 1) / steps.length) * 100)
    }))
  );
  let error = $state('');
  let failure = $state.raw<unknown>(undefined);
  let outcome = $state.raw<RunContext | undefined>(undefined);

  const reset = () => {
    error = '';
    failure = undefined;
    outcome = undefined;
    stages.forEach((stage, i) => {
      stage.status = 'pending';
      stage.label = steps[i].label ?? PENDING;
    });
  };

  const runSteps = async (argument: RunContext) => {
    reset();
    // the first failing step rejects the whole series: the later steps do not run
    const finished = await reduceSeriesValue(
      steps,
      async (context: RunContext, step, i) => {
        stages[i].status = 'active';
        stages[i].label = step.activeLabel ?? 'Processing...';
        const result = await step.fn(context);
        const next = result !== null && typeof result === 'object' ? { ...context, ...result } : context;
        stages[i].status = 'success';
        stages[i].label = step.successLabel ?? 'Done';
        return next;
      },
      { ...argument },
      { strategy: 'throw' }
    );
    outcome = finished.value;
  };

  const run = withHooks(runSteps, {
    onError: (thrown) => {
      failure = thrown;
      error = errorMessage(thrown);
      const active = stages.find((stage) => stage.status === 'active');
      if (active) {
        active.status = 'error';
        active.label = 'Failed';
      }
    }
  });

  return {
    get stages() {
      return stages;
    },
    get current() {
      return (
        stages.find((stage) => stage.status === 'active' || stage.status === 'error') ??
        stages.find((stage) => stage.status === 'pending') ??
        stages[stages.length - 1]
      );
    },
    get error() {
      return error;
    },
    get failure() {
      return failure;
    },
    get outcome() {
      return outcome;
    },
    reset,
    get isComplete() {
      return stages.every((stage) => stage.status === 'success');
    },
    async run(argument: RunContext = {}) {
      await run(argument);
    }
  };
}
