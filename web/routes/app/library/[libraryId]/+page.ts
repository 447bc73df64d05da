import { libraryRouteLoad } from '$pages/library/load';

export const load = ({ params, url }: { params: { libraryId: string }; url: URL }) =>
  libraryRouteLoad(params.libraryId, url);
