// Lyrics kept per track.

import { db } from './database';
import type { LyricsRecord } from './records';
import { nowIso } from './records';

export function getLyrics(trackId: string): Promise<LyricsRecord | undefined> {
  return db.lyrics.get(trackId);
}

/** Stores the lyrics whole, keeping the first save's `createdAt`. */
export async function saveLyrics({
  trackId,
  content,
  language = 'en'
}: {
  trackId: string;
  content: string;
  language?: string;
}): Promise<void> {
  const now = nowIso();
  const stored = await db.lyrics.get(trackId);
  await db.lyrics.put({ trackId, content, language, createdAt: stored?.createdAt ?? now, updatedAt: now });
}
