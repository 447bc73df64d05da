// The test run resolves 'svelte' to its server entry, where mount, flushSync and effects do
// nothing; tests that mount components or run effects mock 'svelte' with this client entry.
// @ts-expect-error the runtime's source entry ships without declarations
export * from '../node_modules/svelte/src/index-client.js';
