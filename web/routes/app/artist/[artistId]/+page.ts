import { getArtistWithAlbums } from '$library/queries';

export const load = ({ params }) => getArtistWithAlbums(params.artistId);
