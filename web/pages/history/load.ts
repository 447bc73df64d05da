// The history route's load: the page exists only while playback history is switched on.
import { redirect } from '@sveltejs/kit';
import { features } from '$shell/features.svelte';
import { listRecentlyPlayedTracks } from '$pages/browse/recentlyPlayed';

/** `/app/history` exists only while playback history is switched on. */
export function historyRedirect(): void {
  if (!features.playbackHistory.enabled) redirect(302, '/app');
}

export async function historyLoad() {
  historyRedirect();
  return { historyTracks: await listRecentlyPlayedTracks() };
}
