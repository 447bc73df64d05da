import { libraryContentRedirect } from '$pages/home/load';

export const load = () => libraryContentRedirect();
