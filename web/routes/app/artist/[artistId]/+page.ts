import { artistRouteLoad } from '$shell/frame/routeLoads';

export const load = ({ params }) => artistRouteLoad(params.artistId);
