// Likes of albums and tracks, found by the pair index [type+itemId].

import { db } from './database';
import { getAlbums } from './queries';
import type { AlbumRecord, LikeRecord, LikeType } from './records';
import { nowIso } from './records';

export interface LikeTarget {
  itemId: string;
  type: LikeType;
}

function likesOf({ itemId, type }: LikeTarget) {
  return db.likes.where('[type+itemId]').equals([type, itemId]);
}

export function addLike({ itemId, type }: LikeTarget): Promise<number> {
  return db.likes.add({ itemId, type, date: nowIso() });
}

/** Deletes every like of the pair. */
export async function removeLike(target: LikeTarget): Promise<void> {
  await likesOf(target).delete();
}

export function findLike(target: LikeTarget): Promise<LikeRecord | undefined> {
  return likesOf(target).first();
}

export async function isLiked(target: LikeTarget): Promise<boolean> {
  return (await findLike(target)) !== undefined;
}

/** Removes every like of the pair when there is one, else adds one. */
export async function toggleLike(target: LikeTarget): Promise<void> {
  if (await findLike(target)) await removeLike(target);
  else await addLike(target);
}

/** The liked albums, oldest like first; likes of albums that are gone are left out. */
export async function listLikedAlbums(): Promise<AlbumRecord[]> {
  const likes = await db.likes.where('type').equals('album').sortBy('id');
  const albums = await getAlbums(likes.map((like) => like.itemId));
  return albums.filter((album): album is AlbumRecord => album !== undefined);
}

/** The number of album likes, likes of albums that are gone included. */
export function countLikedAlbums(): Promise<number> {
  return db.likes.where('type').equals('album').count();
}
