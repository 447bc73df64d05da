// The client of the MusicBrainz web service (version 2, JSON answers) and of its cover-art
// archive: the addresses, the query string, the identification headers and the time-outs of
// every request, the lookups and the release-group search, and the summary records that the
// enrichment and the match pages work with. Every request to the web service waits its turn in
// the shared pacer; the archive has no such limit.
import { ANSWER_CAPS, http, networkError, type HttpOptions, type HttpResponse } from '$shell/http';
import { musicBrainzPacer } from './pacer';
import { mbUserAgent, musicBrainzServiceSettings } from './settings';

export const MB_TIMEOUT_MS = 4_000;
/** How long a whole answer may take once connected; the helper itself times only the connection. */
export const MB_ANSWER_TIMEOUT_MS = 15_000;
/** The longest pause a Retry-After of the service may impose on the next request. */
const MAX_RETRY_AFTER_MS = 60_000;

export type ErrorCategory = 'content' | 'client' | 'server' | 'network';

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- the service's JSON answers, read field by field
type Json = Record<string, any>;

export interface NamedCount {
  name: string;
  count: number;
}

export interface ArtistCreditEntry {
  name?: string;
  joinphrase?: string;
  artist?: { id: string; name: string; [field: string]: unknown };
  [field: string]: unknown;
}

export interface ReleaseGroupSummary {
  id: string;
  title: string;
  primaryType?: string;
  'primary-type'?: string;
  'secondary-types': string[];
  firstReleaseDate: string;
  artistCredit: string;
  artistCredits: ArtistCreditEntry[];
  score?: number;
  genres?: NamedCount[];
  tags?: NamedCount[];
}

export interface ReleaseSummary {
  id: string;
  title: string;
  date: string;
  country: string;
  status: string;
  barcode: string;
  packaging: string;
  media: Json[];
}

export interface RecordingEntry {
  id: string;
  trackId: string;
  title: string;
  position: number | string;
  diskNumber: number;
  length?: number;
}

/** An error that says what kind of failure it is in its own right (an empty search). */
export class MusicBrainzError extends Error {
  constructor(
    message: string,
    readonly category: ErrorCategory
  ) {
    super(message);
    this.name = 'MusicBrainzError';
  }
}

function defaultHeaders(): Record<string, string> {
  return { 'User-Agent': mbUserAgent(), Accept: 'application/json' };
}

/** `fmt=json` first, then the caller's parameters in their order, form-encoded. */
export function mbQueryString(query: Record<string, string | number>): string {
  const params = new URLSearchParams([['fmt', 'json']]);
  for (const [name, value] of Object.entries(query)) params.append(name, String(value));
  return params.toString();
}

export function withAnswerDeadline<T>(request: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(networkError(`Request timed out after ${ms} milliseconds`)), ms);
  });
  return Promise.race([request, deadline]).finally(() => clearTimeout(timer));
}

/** Seconds of a 503's Retry-After, as the pause before the next request. */
function retryAfterMs(outcome: unknown): number {
  const response = (outcome as { response?: HttpResponse } | undefined)?.response;
  if (response?.status !== 503) return 0;
  const seconds = Number(response.headers['retry-after']);
  return Number.isFinite(seconds) && seconds > 0 ? Math.min(seconds * 1000, MAX_RETRY_AFTER_MS) : 0;
}

export interface MbOptions extends HttpOptions {
  /** Milliseconds the whole answer may take; `MB_ANSWER_TIMEOUT_MS` by default. */
  answerTimeout?: number;
}

export function mbGet<T = Json>(
  path: string,
  query: Record<string, string | number> = {},
  options: MbOptions = {}
): Promise<HttpResponse<T>> {
  const { answerTimeout = MB_ANSWER_TIMEOUT_MS, ...rest } = options;
  const url = `${musicBrainzServiceSettings().mbBaseUrl}${path}?${mbQueryString(query)}`;
  const settings: HttpOptions = { timeout: MB_TIMEOUT_MS, headers: defaultHeaders(), ...rest };
  return musicBrainzPacer.run(() => withAnswerDeadline(http.get<T>(url, settings), answerTimeout), retryAfterMs);
}

export function coverArtGet<T = Json>(path: string, options: HttpOptions = {}): Promise<HttpResponse<T>> {
  return http.get<T>(`${musicBrainzServiceSettings().coverArtBaseUrl}${path}`, {
    headers: defaultHeaders(),
    ...options
  });
}

/**
 * Image addresses go out over https. The one exception is an archive that the settings place on
 * plain http (a local mirror): its own addresses are fetched as it gives them, since upgrading
 * them would reach a port that speaks no TLS.
 */
export function coverImageAddress(address: string, archiveBase = musicBrainzServiceSettings().coverArtBaseUrl): string {
  const origin = (url: string) => {
    try {
      return new URL(url).origin;
    } catch {
      return undefined;
    }
  };
  const plainArchive = archiveBase.startsWith('http://') ? origin(archiveBase) : undefined;
  if (plainArchive && origin(address) === plainArchive) return address;
  return address.replaceAll('http://', 'https://');
}

export function coverImageGet(address: string, options: HttpOptions = {}): Promise<HttpResponse<Uint8Array>> {
  return http.get<Uint8Array>(coverImageAddress(address), {
    headers: { 'User-Agent': mbUserAgent() },
    bodyAs: 'bytes',
    maxBytes: ANSWER_CAPS.IMAGE,
    ...options
  });
}

// ---- lookups and search ----

const incValue = (parts: [string, boolean][]) =>
  parts
    .filter(([, on]) => on)
    .map(([name]) => name)
    .join('+');

export async function lookupRelease(
  releaseId: string,
  { includeArtistCredits = true, includeRecordings = false, includeReleaseGroups = true } = {}
): Promise<Json> {
  const inc = incValue([
    ['artist-credits', includeArtistCredits],
    ['recordings', includeRecordings],
    ['release-groups', includeReleaseGroups]
  ]);
  return (await mbGet(`/release/${encodeURIComponent(releaseId)}`, { inc })).data;
}

export async function lookupReleaseGroup(
  releaseGroupId: string,
  { includeArtistCredits = true, includeReleases = true, includeGenres = true, includeTags = true } = {}
): Promise<Json> {
  const inc = incValue([
    ['artist-credits', includeArtistCredits],
    ['releases', includeReleases],
    ['genres', includeGenres],
    ['tags', includeTags]
  ]);
  return (await mbGet(`/release-group/${encodeURIComponent(releaseGroupId)}`, { inc })).data;
}

export function mbSearch(
  entity: string,
  query: string,
  { limit = 25, offset = 0, ...options }: MbOptions & { limit?: number; offset?: number } = {}
): Promise<HttpResponse<Json>> {
  return mbGet(`/${entity}`, { query, limit, offset }, options);
}

// The search syntax's special characters; a backslash before each makes it plain text.
const SEARCH_SPECIALS = /[+\-&|!(){}[\]^"~*?:\\/]/g;

/** A value made safe to stand between double quotes in a search query. */
export function escapeSearchValue(value: string): string {
  return value.replace(SEARCH_SPECIALS, (special) => `\\${special}`);
}

export function releaseGroupQuery({ artist, album, type }: { artist?: string; album?: string; type?: string }): string {
  return (
    [
      ['releasegroup', album],
      ['artist', artist],
      ['primarytype', type]
    ] as const
  )
    .filter(([, value]) => value)
    .map(([field, value]) => `${field}:"${escapeSearchValue(value!)}"`)
    .join(' AND ');
}

export async function searchReleaseGroups(
  terms: { artist?: string; album?: string; type?: string },
  options: MbOptions & { limit?: number; offset?: number } = {}
): Promise<ReleaseGroupSummary[]> {
  const { data } = await mbSearch('release-group', releaseGroupQuery(terms), { limit: 10, ...options });
  const groups: Json[] = Array.isArray(data?.['release-groups']) ? data['release-groups'] : [];
  if (groups.length === 0) throw new MusicBrainzError('No results found on MusicBrainz.', 'content');
  return groups.map(releaseGroupSummary);
}

export async function loadReleaseGroup(
  releaseGroupId: string
): Promise<{ releaseGroup: ReleaseGroupSummary; releases: ReleaseSummary[] }> {
  const group = await lookupReleaseGroup(releaseGroupId);
  const releases: Json[] = Array.isArray(group.releases) ? group.releases : [];
  return { releaseGroup: releaseGroupSummary(group), releases: releases.map(releaseSummary) };
}

export async function loadRelease(
  releaseId: string
): Promise<{ release: ReleaseSummary; recordings: RecordingEntry[] }> {
  const release = await lookupRelease(releaseId, {
    includeArtistCredits: true,
    includeRecordings: true,
    includeReleaseGroups: true
  });
  return { release: releaseSummary(release), recordings: recordingEntries(release) };
}

export async function releaseCoverArt(releaseId: string): Promise<Json> {
  return (await coverArtGet(`/release/${encodeURIComponent(releaseId)}`)).data;
}

/** Each release copied with `hasCoverArt`: whether the check of its `id` succeeded. */
export function markCoverArt<R extends { id: string }>(
  releases: R[],
  check: (releaseId: string) => Promise<unknown> = releaseCoverArt
): Promise<(R & { hasCoverArt: boolean })[]> {
  return Promise.all(
    releases.map(async (release) => {
      try {
        await check(release.id);
        return { ...release, hasCoverArt: true };
      } catch {
        return { ...release, hasCoverArt: false };
      }
    })
  );
}

export function categorizeError(error: unknown): ErrorCategory {
  const status = (error as { response?: { status?: unknown } } | null)?.response?.status;
  if (typeof status === 'number' && status >= 400 && status < 500) return 'client';
  if (typeof status === 'number' && status >= 500) return 'server';
  return 'network';
}

/** The error's own category when it has one, else the one its answer (or its lack) gives. */
export function errorCategory(error: unknown): ErrorCategory {
  const own = (error as { category?: unknown } | null)?.category;
  return typeof own === 'string' ? (own as ErrorCategory) : categorizeError(error);
}

// ---- summaries ----

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const list = <T>(value: unknown): T[] => (Array.isArray(value) ? value : []);

export function artistCreditText(credits: ArtistCreditEntry[]): string {
  return credits.map((entry) => `${entry.artist?.name ?? ''}${entry.joinphrase ?? ''}`).join('');
}

export function releaseGroupSummary(group: Json): ReleaseGroupSummary {
  const credits = list<ArtistCreditEntry>(group['artist-credit']);
  return {
    id: group.id,
    title: group.title,
    primaryType: group['primary-type'],
    'primary-type': group['primary-type'],
    'secondary-types': list<string>(group['secondary-types']),
    firstReleaseDate: text(group['first-release-date']),
    artistCredit: artistCreditText(credits),
    artistCredits: credits,
    score: group.score,
    genres: group.genres,
    tags: group.tags
  };
}

export function releaseSummary(release: Json): ReleaseSummary {
  return {
    id: release.id,
    title: release.title,
    date: text(release.date),
    country: text(release.country),
    status: text(release.status),
    barcode: text(release.barcode),
    packaging: text(release.packaging),
    media: list<Json>(release.media)
  };
}

export function recordingEntries(release: Json): RecordingEntry[] {
  return list<Json>(release.media).flatMap((medium) =>
    list<Json>(medium.tracks).map((track) => ({
      id: track.recording?.id,
      trackId: track.id,
      title: track.recording?.title || track.title,
      position: track.position ?? track.number,
      diskNumber: medium.position,
      length: track.recording?.length ?? track.length
    }))
  );
}
