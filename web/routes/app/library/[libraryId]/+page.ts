import { libraryRouteLoad } from '$shell/frame/routeLoads';

export const load = ({ params, url }: { params: { libraryId: string }; url: URL }) => libraryRouteLoad(params.libraryId, url);
