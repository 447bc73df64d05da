// @vitest-environment happy-dom
// A track row follows the track's like, its place in Listen Later and its download as they are
// written elsewhere, all three read together.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import TrackRow from './TrackRow.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { mountBox } from '$testing/mountBox';
import { addLike, removeLike } from '$library/likes';
import { LISTEN_LATER_PLAYLIST_ID, addToListenLater, removeFromPlaylist } from '$library/playlists';
import { markDownloaded, unmarkDownloaded } from '$services';
import { clearLibraries } from '$library/registry.svelte';
import { connectivity } from '$shell/connectivity.svelte';

const box = mountBox();
const item = { trackId: 't1', title: 'Quillfeather', artist: 'Ada', albumId: 'a', track: { no: 1 } };

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  connectivity.override = undefined;
});
afterEach(() => vi.restoreAllMocks());

const buttons = () => [...box.target.querySelectorAll('button')];
/** What the row says: whether it can play, its like button's label, its Listen Later button's label. */
const row = () => {
  flushSync();
  const [play, like, later] = buttons();
  return { canPlay: !play.disabled, like: like.getAttribute('aria-label'), later: later.getAttribute('aria-label') };
};
const says = (expected: ReturnType<typeof row>) => vi.waitFor(() => expect(row()).toEqual(expected));

const none = { canPlay: false, like: 'Like', later: 'Add to Listen Later' };

test.each([
  [
    'a like',
    () => addLike({ itemId: 't1', type: 'track' }),
    () => removeLike({ itemId: 't1', type: 'track' }),
    { ...none, like: 'Unlike' }
  ],
  [
    'Listen Later',
    () => addToListenLater('t1'),
    () => removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 't1' }),
    { ...none, later: 'Remove from Listen Later' }
  ],
  [
    'a download (a track of an unreachable library plays from it)',
    () => markDownloaded({ itemId: 't1', type: 'track' }),
    () => unmarkDownloaded({ itemId: 't1' }),
    { ...none, canPlay: true }
  ]
])('the row follows %s written and taken back elsewhere', async (_what, write, takeBack, written) => {
  // a library the registry does not hold is not reachable: only a download lets the row play
  box.show(TrackRow, { item, libraryId: 'gone' });
  await says(none);
  await write();
  await says(written);
  await takeBack();
  await says(none);
});
