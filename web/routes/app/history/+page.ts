import { historyRedirect } from '$shell/frame/routeLoads';

export const load = () => historyRedirect();
