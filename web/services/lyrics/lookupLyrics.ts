// Looks a track's lyrics up at the lyrics service (GET /api/get by artist and title) through
// the shell's HTTP client. A body that is not JSON fails with the parser's text; a status of
// 400 or more, or an answer without lyrics, fails with "No lyrics found for ..."; an answer past
// its byte cap, or lyrics longer than any song's, fail before anything is kept.
import { ANSWER_CAPS, http, HttpError, type HttpResponse } from '$shell/http';
import { extractLyrics } from '$library/cataloguing/trackRecords';
import { lyricsBaseUrl } from './settings';

/** The service answered and has no lyrics for the track: an answer, not a fault. */
export class LyricsNotFoundError extends Error {
  override name = 'LyricsNotFoundError';
}

export interface LyricsAnswer {
  plainLyrics: string;
  syncedLyrics: string;
}

function jsonBody(data: unknown): unknown {
  if (typeof data === 'string') return JSON.parse(data);
  if (data instanceof Uint8Array) return JSON.parse(new TextDecoder().decode(data));
  return data;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** Characters of plain or synchronised lyrics: far above the longest song's, with time marks. */
export const MAX_LYRICS_LENGTH = 100_000;

/** Synchronised lyrics without their time marks, as tags' lyrics are stored. */
export function plainFromSynced(synced: string): string {
  return extractLyrics([{ text: synced }])?.content ?? '';
}

export async function lookupLyrics({ artist, title }: { artist?: string; title?: string }): Promise<LyricsAnswer> {
  if (!artist || !title) throw new Error('artist and title are required');
  const query = new URLSearchParams({ artist_name: artist, track_name: title }).toString();
  let response: HttpResponse;
  try {
    response = await http.get(`${lyricsBaseUrl()}/api/get?${query}`, { bodyAs: 'text', maxBytes: ANSWER_CAPS.LYRICS });
  } catch (error) {
    if (!(error instanceof HttpError)) throw error;
    response = error.response;
  }
  const body = jsonBody(response.data) as Record<string, unknown> | null;
  const plainLyrics = text(body?.plainLyrics);
  const syncedLyrics = text(body?.syncedLyrics);
  if (response.status >= 400 || (plainLyrics === '' && syncedLyrics === ''))
    throw new LyricsNotFoundError(`No lyrics found for "${artist} - ${title}"`);
  if (plainLyrics.length > MAX_LYRICS_LENGTH || syncedLyrics.length > MAX_LYRICS_LENGTH)
    throw new Error(
      `The lyrics found for "${artist} - ${title}" are longer than ${MAX_LYRICS_LENGTH.toLocaleString('en')} characters: they were not kept`
    );
  return { plainLyrics, syncedLyrics };
}
