import { libraryContentRedirect } from '$shell/frame/routeLoads';

export const load = () => libraryContentRedirect();
