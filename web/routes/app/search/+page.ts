import { searchPageLoad } from '$pages/search/load';

export const load = ({ url }) => searchPageLoad(url);
