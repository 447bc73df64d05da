// The library's availability checks and address resolution as the window runs them, beside the
// ingestion entry: reached from a test through `window.korvelAvailability`.
import '../upnp/pageEntry';
import { db } from '../../../web/library/database';
import { addLibrary, getLibrary, settleLibrarySecrets, type NewLibrary } from '../../../web/library/registry.svelte';
import { checkLibrary } from '../../../web/library/availability.svelte';
import { LOCAL_RENDERER_HREF, resolveTrackHref } from '../../../web/library/trackAddress';

(globalThis as Record<string, unknown>).korvelAvailability = {
  /** Adds the record to the stored registry; resolves once its password is in protected storage. */
  async addLibrary(record: NewLibrary) {
    addLibrary(record);
    await settleLibrarySecrets();
  },
  check: (libraryId: string) => checkLibrary(getLibrary(libraryId)),
  /** Every stored track with the address it resolves to now on the computer's own player. */
  async resolveAll() {
    const tracks = await db.tracks.toArray();
    return Promise.all(
      tracks.map(async (track) => ({
        trackId: track.trackId,
        title: track.title,
        href: (await resolveTrackHref(track, LOCAL_RENDERER_HREF)).href
      }))
    );
  }
};
