// The client's DOM set-up, which the server entry of the same path leaves out.
// @ts-expect-error the runtime's source file ships without declarations
export * from '../node_modules/svelte/src/internal/init-operations.js';
