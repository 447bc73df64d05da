import { albumRouteLoad } from '$shell/frame/routeLoads';

export const load = ({ params }) => albumRouteLoad(params.albumId);
