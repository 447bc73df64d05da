// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { isHttpError, isRedirect } from '@sveltejs/kit';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { addLibrary, clearLibraries } from '$library/registry.svelte';
import { features } from '$shell/features.svelte';
import { albumRouteLoad } from '$pages/album/load';
import { matchPageLoad } from '$pages/musicbrainz/load';
import { browseCategoryLoad } from '$pages/browse/load';
import { historyRedirect } from '$pages/history/load';
import { libraryContentRedirect } from '$pages/home/load';
import { welcomeRedirect } from '$pages/welcome/load';
import { rootRedirect } from './rootLoad';

/** What a load ends with: a redirect target, an expected error, or its value. */
async function outcome(
  run: () => unknown
): Promise<{ redirect?: string; status?: number; message?: string; value?: unknown }> {
  try {
    return { value: await run() };
  } catch (thrown) {
    if (isRedirect(thrown)) return { redirect: thrown.location, status: thrown.status };
    if (isHttpError(thrown)) return { status: thrown.status, message: thrown.body.message };
    throw thrown;
  }
}

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
  features.playbackHistory.enabled = true;
});

describe('redirects', () => {
  it.each([
    ['/', '', '/app'],
    ['/?q=floyd&x=1', '?q=floyd&x=1', '/app?q=floyd&x=1']
  ])('root %s keeps its query text', async (address, _search, target) => {
    expect(await outcome(() => rootRedirect('/app', new URL(`korvel://localhost${address}`)))).toEqual({
      redirect: target,
      status: 302
    });
  });

  it('home and browse go to the welcome pages without libraries, to the libraries without albums', async () => {
    expect(await outcome(libraryContentRedirect)).toEqual({ redirect: '/app/welcome', status: 302 });
    addLibrary({ libraryId: 'lib', type: 'filesystem', rootPath: '/music' });
    expect(await outcome(libraryContentRedirect)).toEqual({ redirect: '/app/libraries', status: 302 });
    await db.albums.put({ albumId: 'a1', libraryIds: ['lib'], tracks: 3 });
    expect(await outcome(libraryContentRedirect)).toEqual({ value: undefined });
  });

  it('welcome ends on the desktop page; history needs playback history', async () => {
    expect(await outcome(welcomeRedirect)).toEqual({ redirect: '/app/welcome/desktop', status: 302 });
    expect(await outcome(historyRedirect)).toEqual({ value: undefined });
    features.playbackHistory.enabled = false;
    expect(await outcome(historyRedirect)).toEqual({ redirect: '/app', status: 302 });
  });
});

describe('loads that fail with 404', () => {
  it.each([
    ['album layout', () => albumRouteLoad('nope'), 'Album not found: nope'],
    ['manual match', () => matchPageLoad('x y'), 'Album not found: x y'],
    ['browse category', () => browseCategoryLoad('liked-ish'), 'Unknown browse category: liked-ish']
  ])('%s', async (_name, run, message) => {
    expect(await outcome(run)).toEqual({ status: 404, message });
  });

  it('accepts sections and category keys', async () => {
    for (const value of ['personal', 'genre', 'lps', 'jazz-blues', 'sync-failed', 'latest-albums'])
      expect((await outcome(() => browseCategoryLoad(value))).value).toMatchObject({ category: value });
  });
});

describe('album layout load', () => {
  it('gives the album and its tracks in disc and track order, each indexed by its identifier', async () => {
    await db.albums.put({ albumId: 'a1', title: 'First' });
    await db.tracks.bulkPut([
      { trackId: 't3', albumId: 'a1', disk: { no: 2 }, track: { no: 1 } },
      { trackId: 't1', albumId: 'a1', disk: { no: 1 }, track: { no: 2 } },
      { trackId: 't2', albumId: 'a1', disk: { no: 1 }, track: { no: 1 } },
      { trackId: 'other', albumId: 'a2', disk: { no: 1 }, track: { no: 1 } }
    ]);
    const { album, tracks } = await albumRouteLoad('a1');
    expect(album.title).toBe('First');
    expect(tracks.map((t) => [t.trackId, t.index])).toEqual([
      ['t2', 't2'],
      ['t1', 't1'],
      ['t3', 't3']
    ]);
  });
});
