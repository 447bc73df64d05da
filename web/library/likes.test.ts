import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from './database';
import { addLike, countLikedAlbums, findLike, isLiked, listLikedAlbums, toggleLike } from './likes';
import { freshDatabase } from '$testing/testDatabase';

beforeEach(freshDatabase);
afterEach(() => vi.useRealTimers());

const album = (itemId: string) => ({ itemId, type: 'album' as const });

describe('likes', () => {
  it('keys likes by type and item together', async () => {
    await addLike({ itemId: 'x', type: 'track' });
    expect(await isLiked(album('x'))).toBe(false);
    expect(await isLiked({ itemId: 'x', type: 'track' })).toBe(true);
  });

  it('removes every like of the pair in one toggle; three toggles leave one like of the third time', async () => {
    await addLike(album('x'));
    await addLike(album('x'));
    await addLike(album('y'));
    await toggleLike(album('x'));
    expect(await db.likes.count()).toBe(1);
    vi.useFakeTimers({ toFake: ['Date'], now: new Date('2025-03-01T00:00:00.000Z') });
    await toggleLike(album('z'));
    await toggleLike(album('z'));
    vi.setSystemTime(new Date('2025-03-02T00:00:00.000Z'));
    await toggleLike(album('z'));
    expect((await findLike(album('z')))?.date).toBe('2025-03-02T00:00:00.000Z');
  });

  it('lists liked albums oldest like first, leaving out albums that are gone but counting their likes', async () => {
    await db.albums.bulkAdd([{ albumId: 'a' }, { albumId: 'b' }]);
    await addLike(album('b'));
    await addLike(album('gone'));
    await addLike({ itemId: 'a', type: 'track' });
    await addLike(album('a'));
    expect((await listLikedAlbums()).map((a) => a.albumId)).toEqual(['b', 'a']);
    expect(await countLikedAlbums()).toBe(3);
  });
});
