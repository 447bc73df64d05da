// The test hooks the end-to-end harness imports, for a run outside the test runner: the
// benchmark ends its windows itself.
export const afterAll = (): void => {};
export const afterEach = (): void => {};
