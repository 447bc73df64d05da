import { historyRedirect } from '$shell/frame/routeLoads';
import { listRecentlyPlayedTracks } from '$shell/frame/pages/browse/recentlyPlayed';

export const load = async () => {
  historyRedirect();
  return { historyTracks: await listRecentlyPlayedTracks() };
};
