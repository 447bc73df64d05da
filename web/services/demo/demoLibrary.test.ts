// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$shell/native', () => ({ invoke: vi.fn(async () => null), listen: vi.fn(async () => () => {}) }));

import { db } from '$library/database';
import { freshDatabase } from '$testing/testDatabase';
import { clearLibraries, getLibrary, hasLibrary } from '$library/registry.svelte';
import { DEMO_LIBRARY_ID, generateDemoLibrary, randomBetween, seedDemoLibrary } from './demoLibrary';

beforeEach(async () => {
  clearLibraries();
  await freshDatabase();
});

describe('seedDemoLibrary', () => {
  it('fills an empty database with 20 artists and consistent albums and tracks', async () => {
    await seedDemoLibrary();
    expect(getLibrary(DEMO_LIBRARY_ID)).toMatchObject({
      type: 'dlna',
      enabled: true,
      friendlyName: 'Demo Library',
      location: 'demo://library'
    });
    expect(await db.artists.count()).toBe(20);
    const albums = await db.albums.toArray();
    expect(albums.length).toBeGreaterThanOrEqual(20);
    expect(albums.length).toBeLessThanOrEqual(100);
    for (const album of albums) {
      const tracks = await db.tracks.where('albumId').equals(album.albumId).toArray();
      expect(tracks.length).toBe(album.tracks);
      expect(album.tracks).toBeGreaterThanOrEqual(4);
      expect(album.tracks).toBeLessThanOrEqual(12);
      expect(album.libraryIds).toEqual([DEMO_LIBRARY_ID]);
      expect(album.sourceIds).toEqual([album.sourceId]);
      for (const track of tracks) {
        expect(track.track).toEqual({ no: expect.any(Number), of: 10 });
        expect(track.title).toMatch(new RegExp(` \\(Part ${track.track!.no}\\)$`));
        expect(track.href).toBe(`demo://${album.albumId}/${track.track!.no}`);
        expect(track.offline).toBe(0);
      }
    }
  });

  it('only adds the library record when the database already holds an artist', async () => {
    await db.artists.put({ artistId: 'x', name: 'Someone' });
    await seedDemoLibrary();
    expect(hasLibrary(DEMO_LIBRARY_ID)).toBe(true);
    expect([await db.artists.count(), await db.albums.count(), await db.tracks.count()]).toEqual([1, 0, 0]);
  });

  it('a second run skips the generation', async () => {
    await seedDemoLibrary();
    const counts = [await db.artists.count(), await db.albums.count()];
    await seedDemoLibrary();
    expect([await db.artists.count(), await db.albums.count()]).toEqual(counts);
  });
});

describe('generateDemoLibrary', () => {
  it('dates the albums of an artist one day apart and names artists without stray blanks', () => {
    const doc = generateDemoLibrary(30, 5);
    for (const artist of doc.artists) {
      expect(artist.name).toBe(artist.name!.trim());
      expect(artist.name!.split(' ').length).toBeGreaterThanOrEqual(2);
      const own = doc.albums.filter((album) => album.artistId === artist.artistId);
      own.forEach((album, i) => {
        const age = (Date.parse(own[0].createdAt as string) - Date.parse(album.createdAt as string)) / 86_400_000;
        expect(Math.round(age)).toBe(i);
      });
    }
    expect(new Set(doc.tracks.map((t) => t.trackId)).size).toBe(doc.tracks.length);
    expect(doc.tracks.every((t) => /^[A-Za-z0-9_-]{21}$/.test(t.trackId))).toBe(true);
  });

  it('draws integers over the whole closed range', () => {
    const seen = new Set<number>();
    for (let i = 0; i < 2000; i++) seen.add(randomBetween(4, 12));
    expect([...seen].sort((a, b) => a - b)).toEqual([4, 5, 6, 7, 8, 9, 10, 11, 12]);
  });
});
