import { browseOverviewLoad } from '$shell/frame/routeLoads';

export const load = () => browseOverviewLoad();
