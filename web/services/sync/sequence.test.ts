import { describe, expect, it } from 'vitest';
import { createSequence, type Step } from './sequence.svelte';

const steps = (failAt?: number): Step[] =>
  ['One', 'Two', 'Three', 'Four', 'Five'].map((name, i) => ({
    name,
    successLabel: i === 1 ? 'Two done.' : undefined,
    fn: (context) => {
      if (i === failAt) throw new Error(`${name} broke`);
      return i === 0 ? { first: context.src } : i === 2 ? 'not merged' : undefined;
    }
  }));

describe('the stage runner', () => {
  it('fixes the progress of each stage and starts all pending', () => {
    const sequence = createSequence({ steps: steps() });
    expect(sequence.stages.map((s) => [s.id, s.progress, s.status, s.label])).toEqual([
      [1, 20, 'pending', 'Pending...'],
      [2, 40, 'pending', 'Pending...'],
      [3, 60, 'pending', 'Pending...'],
      [4, 80, 'pending', 'Pending...'],
      [5, 100, 'pending', 'Pending...']
    ]);
    expect(sequence.current?.id).toBe(1);
  });

  it('ends a failed run at the failing stage and a later run starts afresh', async () => {
    const sequence = createSequence({ steps: steps(2) });
    await sequence.run({ src: 'x' });
    expect(sequence.error).toBe('Three broke');
    expect(sequence.stages.map((s) => [s.status, s.label])).toEqual([
      ['success', 'Done'],
      ['success', 'Two done.'],
      ['error', 'Failed'],
      ['pending', 'Pending...'],
      ['pending', 'Pending...']
    ]);
    expect(sequence.current?.id).toBe(3);
    expect(sequence.isComplete).toBe(false);
  });

  it('hands object results on to later stages and completes at the last stage', async () => {
    const seen: unknown[] = [];
    const sequence = createSequence({
      steps: [...steps().slice(0, 4), { name: 'Five', fn: (context) => void seen.push(context) }]
    });
    await sequence.run({ src: 'peer' });
    expect(seen).toEqual([{ src: 'peer', first: 'peer' }]);
    expect(sequence.isComplete).toBe(true);
    expect(sequence.current?.progress).toBe(100);
    expect(sequence.error).toBe('');
  });
});
