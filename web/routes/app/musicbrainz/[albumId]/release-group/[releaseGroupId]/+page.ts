import { matchPageLoad } from '$pages/musicbrainz/load';

export const load = ({ params }) => matchPageLoad(params.albumId);
