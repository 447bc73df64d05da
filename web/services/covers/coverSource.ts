// What an album's cover box shows: the stored cover as an object URL, or the missing mark. A
// stored record is used as it stands; without one (or when its file cannot be read) the cover is
// downloaded while the webview is online. Only a definite answer is kept as "missing": a network
// failure, a time-out or a 5xx leaves no record, so a later display tries again.
import { coverBlobUrl } from '$shell/appStorage';
import type { AlbumRecord } from '$library/records';
import { downloadAlbumCover, isDefiniteCoverMiss } from './coverDownload';
import { getCover, markCoverMissing } from './coverRecords';

export type CoverSource = { url: string } | 'missing';

export interface CoverLoad {
  /** False once the component has gone or shows another album or refresh. */
  stillWanted(): boolean;
  downloading(running: boolean): void;
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** An object URL of a stored file, or nothing; a URL nobody wants any more is released at once. */
async function storedUrl(album: AlbumRecord, filename: string, load: CoverLoad): Promise<string | undefined> {
  try {
    const url = await coverBlobUrl(filename);
    if (load.stillWanted()) return url;
    URL.revokeObjectURL(url);
  } catch (error) {
    console.debug('ALBUM COVER | LOCAL LOAD FAILED |', album.title, message(error));
  }
  return undefined;
}

/** The source to show, or nothing when the load is no longer wanted (its caller then stops). */
export async function loadCoverSource(album: AlbumRecord, load: CoverLoad): Promise<CoverSource | undefined> {
  const record = await getCover(album.albumId);
  if (!load.stillWanted()) return undefined;
  const first = record?.status === 'available' ? record.paths?.[0] : undefined;
  if (first) {
    const url = await storedUrl(album, first, load);
    if (url) return { url };
  }
  if (!load.stillWanted()) return undefined;
  if (record?.status === 'missing') return 'missing';
  if (!navigator.onLine) return 'missing';

  let failure: unknown;
  let url: string | undefined;
  load.downloading(true);
  try {
    const name = (await downloadAlbumCover(album)).covers[0];
    if (name) url = await coverBlobUrl(name);
  } catch (error) {
    failure = error;
  } finally {
    load.downloading(false);
  }
  if (url && !load.stillWanted()) {
    URL.revokeObjectURL(url);
    return undefined;
  }
  if (url) return { url };
  console.error('DOWNLOAD COVER | FAILURE |', album.title, failure === undefined ? '' : message(failure));
  if (failure === undefined || isDefiniteCoverMiss(failure)) await markCoverMissing(album.albumId);
  return 'missing';
}
