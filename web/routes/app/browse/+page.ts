import { browseOverviewLoad } from '$pages/browse/load';

export const load = () => browseOverviewLoad();
