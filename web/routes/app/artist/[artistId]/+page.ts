import { artistRouteLoad } from '$pages/artist/load';

export const load = ({ params }) => artistRouteLoad(params.artistId);
