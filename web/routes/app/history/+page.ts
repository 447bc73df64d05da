import { historyLoad } from '$pages/history/load';

export const load = () => historyLoad();
