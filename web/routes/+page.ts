import { rootRedirect } from '$frame/rootLoad';

export const load = async ({ parent, url }) => rootRedirect((await parent()).home, url);
