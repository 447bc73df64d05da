// A clock for tests whose time moves only when the test says: `advance` jumps it forward and runs
// the timers that fall due on the way, in the order of their due times, letting the code under
// test go on after each one as it would between two real timer callbacks.
import type { DiagnosticsClock } from '$playback/remote/diagnostics';

interface Timer {
  due: number;
  order: number;
  run: () => void;
}

export class ManualClock implements DiagnosticsClock {
  private time: number;
  private timers: Timer[] = [];
  private made = 0;

  constructor(start = Date.now()) {
    this.time = start;
  }

  now(): number {
    return this.time;
  }

  monotonic(): number {
    return this.time;
  }

  after(ms: number, run: () => void): () => void {
    const timer = { due: this.time + ms, order: this.made++, run };
    this.timers.push(timer);
    return () => {
      this.timers = this.timers.filter((t) => t !== timer);
    };
  }

  /** Timers waiting now. */
  get pending(): number {
    return this.timers.length;
  }

  async advance(ms: number): Promise<void> {
    const target = this.time + ms;
    for (;;) {
      const next = this.timers.filter((t) => t.due <= target).sort((a, b) => a.due - b.due || a.order - b.order)[0];
      if (!next) break;
      this.timers = this.timers.filter((t) => t !== next);
      this.time = next.due;
      next.run();
      // a real macrotask turn: the promises that the timer settled run their callbacks first
      await new Promise((done) => setTimeout(done, 0));
    }
    this.time = target;
  }
}
