import { libraryRouteLoad } from '$shell/frame/routeLoads';

export const load = ({ params }: { params: { libraryId: string } }) => libraryRouteLoad(params.libraryId);
