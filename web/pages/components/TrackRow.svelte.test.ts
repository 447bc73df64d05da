// @vitest-environment happy-dom
// The liked, Listen Later and downloaded marks of the shown track rows are read for all rows
// together, and the likes of the shown album cards for all cards; a change made anywhere (another
// page, the item's own button, a finished download) still reaches every shown item at once, and
// rows that come later get theirs.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { flushSync } from 'svelte';

vi.mock('svelte', () => import('$testing/svelteClient'));
vi.mock('svelte/internal/init-operations', () => import('$testing/svelteInitOperations'));
vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));
vi.mock('$shell/analytics', () => ({ captureError: vi.fn(), captureEvent: vi.fn() }));

import HistoryPage from '$pages/history/HistoryPage.svelte';
import RandomAlbumShelf from '$pages/home/RandomAlbumShelf.svelte';
import SearchPage from '$pages/search/SearchPage.svelte';
import { db } from '$library/database';
import { addLike, toggleLike } from '$library/likes';
import { LISTEN_LATER_PLAYLIST_ID, addToListenLater, removeFromPlaylist } from '$library/playlists';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { rebuildSearchIndex, searchState } from '$library/search/search.svelte';
import { markDownloaded, unmarkDownloaded } from '$services';
import { connectivity } from '$shell/connectivity.svelte';
import { freshDatabase } from '$testing/testDatabase';
import { mountBox } from '$testing/mountBox';
import type { RecentTrack } from '$pages/browse/recentlyPlayed';

const box = mountBox();

/** Each shown row: its title and what its buttons say. */
function rows() {
  flushSync();
  return [...box.target.querySelectorAll('[data-testid="track-card"]')].map((row) => {
    const buttons = [...row.querySelectorAll('button')];
    return {
      title: row.querySelector('[data-testid="track-title"]')?.textContent?.trim(),
      playable: !buttons[0].disabled,
      like: buttons[1].getAttribute('aria-label'),
      later: buttons[2]?.getAttribute('aria-label')
    };
  });
}
const row = (title: string, liked: boolean, later: boolean, playable = false) => ({
  title,
  playable,
  like: liked ? 'Unlike' : 'Like',
  later: later ? 'Remove from Listen Later' : 'Add to Listen Later'
});

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  connectivity.override = undefined;
});
afterEach(() => vi.restoreAllMocks());

describe('track rows of a list', () => {
  // the library is not known here, so a row can play only from a downloaded copy
  const played = (n: number): RecentTrack => ({
    trackId: `t${n}`,
    title: `Song ${n}`,
    libraryId: 'gone',
    track: { no: n },
    index: n,
    historyTimestamp: n
  });

  test('follow each change of the likes, Listen Later and downloads, every row of a track shown twice too', async () => {
    await addLike({ itemId: 't1', type: 'track' });
    await addToListenLater('t2');
    box.show(HistoryPage, { tracks: [played(1), played(2), played(3), { ...played(1), index: 4 }] });
    await vi.waitFor(() =>
      expect(rows()).toEqual([
        row('Song 1', true, false),
        row('Song 2', false, true),
        row('Song 3', false, false),
        row('Song 1', true, false)
      ])
    );

    const changes: [string, () => Promise<unknown>, ReturnType<typeof row>[]][] = [
      [
        'a like made elsewhere',
        () => toggleLike({ itemId: 't3', type: 'track' }),
        [row('Song 1', true, false), row('Song 2', false, true), row('Song 3', true, false), row('Song 1', true, false)]
      ],
      [
        'an unlike reaches both rows of the track',
        () => toggleLike({ itemId: 't1', type: 'track' }),
        [
          row('Song 1', false, false),
          row('Song 2', false, true),
          row('Song 3', true, false),
          row('Song 1', false, false)
        ]
      ],
      [
        'a track saved for later',
        () => addToListenLater('t3'),
        [
          row('Song 1', false, false),
          row('Song 2', false, true),
          row('Song 3', true, true),
          row('Song 1', false, false)
        ]
      ],
      [
        'a track taken out of Listen Later',
        () => removeFromPlaylist({ playlistId: LISTEN_LATER_PLAYLIST_ID, trackId: 't2' }),
        [
          row('Song 1', false, false),
          row('Song 2', false, false),
          row('Song 3', true, true),
          row('Song 1', false, false)
        ]
      ],
      [
        'a finished download makes the row playable',
        () => markDownloaded({ itemId: 't2', type: 'track' }),
        [
          row('Song 1', false, false),
          row('Song 2', false, false, true),
          row('Song 3', true, true),
          row('Song 1', false, false)
        ]
      ],
      [
        "the row's own Like button",
        async () => (box.target.querySelectorAll('[aria-label="Like"]')[1] as HTMLButtonElement).click(),
        [
          row('Song 1', false, false),
          row('Song 2', true, false, true),
          row('Song 3', true, true),
          row('Song 1', false, false)
        ]
      ],
      [
        "the row's own Listen Later button",
        async () =>
          (box.target.querySelectorAll('[aria-label="Remove from Listen Later"]')[0] as HTMLButtonElement).click(),
        [
          row('Song 1', false, false),
          row('Song 2', true, false, true),
          row('Song 3', true, false),
          row('Song 1', false, false)
        ]
      ],
      [
        'a downloaded copy removed',
        () => unmarkDownloaded({ itemId: 't2' }),
        [
          row('Song 1', false, false),
          row('Song 2', true, false),
          row('Song 3', true, false),
          row('Song 1', false, false)
        ]
      ]
    ];
    for (const [name, change, expected] of changes) {
      await change();
      await vi.waitFor(() => expect(rows(), name).toEqual(expected));
    }
  });

  test('a row that comes into a shown list gets its marks', async () => {
    vi.spyOn(console, 'info').mockImplementation(() => {});
    connectivity.override = 'online';
    searchState.ready = true;
    addLibrary({ libraryId: 'on', type: 'filesystem', enabled: true, pathAvailable: true });
    await db.albums.put({ albumId: 'a', libraryId: 'on', libraryIds: ['on'] });
    await db.tracks.put({ trackId: 't1', albumId: 'a', title: 'Quillfeather', href: 'file:///q.flac' });
    await rebuildSearchIndex();
    box.show(SearchPage, { query: 'quill' });
    await vi.waitFor(() => expect(rows()).toEqual([row('Quillfeather', false, false, true)]));

    await addLike({ itemId: 't2', type: 'track' });
    await addToListenLater('t2');
    await db.tracks.put({ trackId: 't2', albumId: 'a', title: 'Quill Song', href: 'file:///s.flac' });
    await rebuildSearchIndex();
    await vi.waitFor(() =>
      expect(rows()).toEqual([row('Quill Song', true, true, true), row('Quillfeather', false, false, true)])
    );
  });
});

describe('album cards of a shelf', () => {
  /** Each shown card: its title and what its like button says. */
  function cards() {
    flushSync();
    const titles = [...box.target.querySelectorAll('[data-testid="album-title-link"]')];
    const likes = [...box.target.querySelectorAll('button[aria-label="Like"], button[aria-label="Unlike"]')];
    return titles.map((title, i) => [title.textContent?.trim(), likes[i]?.getAttribute('aria-label')]);
  }

  test("follow each change of the likes, made elsewhere or by the card's own button", async () => {
    const albums = ['a1', 'a2', 'a3'].map((albumId) => ({ albumId, title: `Album ${albumId}`, tracks: 8 }));
    await db.albums.bulkPut(albums);
    await addLike({ itemId: 'a2', type: 'album' });
    // a track of the same identifier liked is no like of the album
    await addLike({ itemId: 'a3', type: 'track' });
    box.show(RandomAlbumShelf, {
      title: 'Picks',
      selectionKey: 'picks',
      fetchPool: async () => albums.map((album) => album.albumId)
    });
    const liked = (...likes: boolean[]) => likes.map((like, i) => [`Album a${i + 1}`, like ? 'Unlike' : 'Like']);
    await vi.waitFor(() => expect(cards()).toEqual(liked(false, true, false)));

    const changes: [string, () => Promise<unknown>, string[][]][] = [
      ['a like made elsewhere', () => toggleLike({ itemId: 'a3', type: 'album' }), liked(false, true, true)],
      ['an unlike made elsewhere', () => toggleLike({ itemId: 'a2', type: 'album' }), liked(false, false, true)],
      [
        "the card's own Like button",
        async () => (box.target.querySelector('[aria-label="Like"]') as HTMLButtonElement).click(),
        liked(true, false, true)
      ]
    ];
    for (const [name, change, expected] of changes) {
      await change();
      await vi.waitFor(() => expect(cards(), name).toEqual(expected));
    }
  });
});
