import { rootLayoutData } from '$frame/rootLoad';

// A single-page build: every page renders in the webview, none on a server.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'ignore';

export const load = () => rootLayoutData();
