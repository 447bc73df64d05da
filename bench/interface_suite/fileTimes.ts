// A Vitest reporter for the interface suite's benchmark: writes each test file's own times
// (environment, set-up, collect, tests) to the JSON file named by FILE_TIMES, so the run can say
// where the time went and which files cost most.
import { writeFileSync } from 'node:fs';
import type { Reporter, TestModule } from 'vitest/node';

export default class FileTimes implements Reporter {
  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    const rows = modules.map((module) => {
      const diagnostic = module.diagnostic();
      return {
        file: module.moduleId.split('/web/').pop(),
        environment: diagnostic.environmentSetupDuration,
        prepare: diagnostic.prepareDuration,
        setup: diagnostic.setupDuration,
        collect: diagnostic.collectDuration,
        tests: diagnostic.duration
      };
    });
    if (process.env.FILE_TIMES) writeFileSync(process.env.FILE_TIMES, JSON.stringify(rows));
  }
}
