import { welcomeRedirect } from '$shell/frame/routeLoads';

export const load = () => welcomeRedirect();
