// The build's page hook: the single page of the interface is written once, at build time.
import type { Handle } from '@sveltejs/kit';
import { styleSheetsFirst } from '$frame/pageHead';

// The page's head links its style sheets only: the engine asks for a preloaded module again when
// the page imports it, so a script preload only doubled what the app scheme served.
export const handle: Handle = ({ event, resolve }) =>
  resolve(event, { preload: ({ type }) => type === 'css', transformPageChunk: ({ html }) => styleSheetsFirst(html) });
