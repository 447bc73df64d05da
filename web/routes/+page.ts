import { rootRedirect } from '$shell/frame/routeLoads';

export const load = async ({ parent, url }) => rootRedirect((await parent()).home, url);
