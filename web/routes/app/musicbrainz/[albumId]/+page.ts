import { requireAlbum } from '$shell/frame/routeLoads';

export const load = ({ params }) => requireAlbum(params.albumId);
