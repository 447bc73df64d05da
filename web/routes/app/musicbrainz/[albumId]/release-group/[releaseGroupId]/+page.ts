import { requireAlbum } from '$pages/album/load';

export const load = ({ params }) => requireAlbum(params.albumId);
