import { importLoad } from '$shell/frame/routeLoads';

export const load = ({ url }) => importLoad(url);
