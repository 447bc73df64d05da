import { albumRouteLoad } from '$pages/album/load';

export const load = ({ params }) => albumRouteLoad(params.albumId);
