// The build's page hook: the single page of the interface is written once, at build time.
import type { Handle } from '@sveltejs/kit';
import { styleSheetsFirst } from '$frame/pageHead';

export const handle: Handle = ({ event, resolve }) =>
  resolve(event, { transformPageChunk: ({ html }) => styleSheetsFirst(html) });
