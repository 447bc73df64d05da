// The album page's own state and the operations that rebuild the album: resolution from another
// source and a fresh read of the primary source. The page shows the album it was opened with
// and only these operations replace it.
import { withErrorToast } from '$shell/toasts.svelte';
import { getAlbum, listAlbumTracks } from '$library/queries';
import { reingestAlbum, resolveAlbumSource, type IngestResult } from '$library/ingest/ingestFolder';
import { listAlbumSources, type AlbumSourceView } from '$library/ingest/resolution';
import type { AlbumRecord } from '$library/records';
import { applyReleaseMatch } from '$services/musicbrainz/enrichment';
import { downloadAlbumCover } from '$services/covers/coverDownload';
import { deleteCover } from '$services/covers/coverRecords';
import type { AlbumRouteData } from './load';
import { pageTracks, type PageTrack } from './albumView';

export class AlbumPageState {
  album: AlbumRecord;
  tracks: PageTrack[];
  /** An operation that rebuilds the album from its files is running. */
  syncing = $state(false);
  moreOpen = $state(false);
  /** "Enrich from MusicBrainz metadata" is running. */
  enriching = $state(false);
  /** A cover download started from the page is running. */
  isDownloadingCover = $state(false);
  /** The advanced panel's own cover download is running. */
  panelDownloadingCover = $state(false);
  /** Raised after each cover download, so that the cover reads its record again. */
  coverRefreshKey = $state(0);
  pickerOpen = $state(false);
  candidateSources: AlbumSourceView[] = $state.raw([]);

  constructor(data: AlbumRouteData) {
    this.album = $state.raw(data.album);
    this.tracks = $state.raw(data.tracks);
  }

  /** The "Resolve" button: one remaining source resolves at once, several open the picker. */
  async startResolve(): Promise<void> {
    let sources: AlbumSourceView[];
    try {
      sources = await listAlbumSources(this.album);
    } catch (error) {
      console.warn('ALBUM PAGE | Sources could not be listed |', this.album.albumId, error);
      return;
    }
    if (sources.length === 1) {
      await this.resolveFrom(sources[0]);
    } else if (sources.length > 1) {
      this.candidateSources = sources;
      this.pickerOpen = true;
    }
  }

  /** A source chosen in the picker. */
  async chooseSource(source: AlbumSourceView): Promise<void> {
    this.pickerOpen = false;
    await this.resolveFrom(source);
  }

  readonly resolveFrom = withErrorToast(
    async (source: AlbumSourceView) => {
      const { albumId } = this.album;
      console.info('ALBUM PAGE | Resolving from source...', {
        albumId,
        sourceId: source.sourceId,
        libraryId: source.libraryId
      });
      this.syncing = true;
      await this.replaceWith(await resolveAlbumSource(albumId, source.sourceId, source.libraryId));
    },
    { context: 'ALBUM RESOLVE', level: 'warn', onFinally: () => (this.syncing = false) }
  );

  readonly reingest = withErrorToast(
    async () => {
      const { albumId } = this.album;
      console.info('ALBUM PAGE | Resync from source...', { albumId });
      this.syncing = true;
      await this.replaceWith(await reingestAlbum(albumId));
    },
    { context: 'ALBUM RESYNC FROM SOURCE', level: 'warn', onFinally: () => (this.syncing = false) }
  );

  /** Applies the release group and release that the album already names, then reads it again. */
  readonly enrich = withErrorToast(
    async () => {
      const { albumId, musicbrainz_releasegroupid, musicbrainz_albumid } = this.album;
      if (!musicbrainz_releasegroupid || !musicbrainz_albumid) return;
      this.enriching = true;
      await applyReleaseMatch({ albumId, releaseGroupId: musicbrainz_releasegroupid, releaseId: musicbrainz_albumid });
      await this.reread(albumId);
    },
    { context: 'ALBUM ADVANCED ENRICH', level: 'warn', onFinally: () => (this.enriching = false) }
  );

  /** Forgets the album's cover record and fetches the cover again. */
  private async fetchCoverAgain(): Promise<void> {
    this.isDownloadingCover = true;
    try {
      await deleteCover(this.album.albumId);
      this.album = await downloadAlbumCover(this.album);
      this.coverRefreshKey += 1;
    } finally {
      this.isDownloadingCover = false;
    }
  }

  /** The cover overlay's "Download cover". */
  readonly downloadCover = withErrorToast(() => this.fetchCoverAgain(), {
    context: 'ALBUM COVER DOWNLOAD',
    level: 'warn'
  });

  /** The advanced panel's "Download cover", with its own busy mark. */
  readonly downloadCoverFromPanel = withErrorToast(() => this.fetchCoverAgain(), {
    context: 'ALBUM ADVANCED COVER DOWNLOAD',
    level: 'warn',
    onStart: () => (this.panelDownloadingCover = true),
    onFinally: () => (this.panelDownloadingCover = false)
  });

  private readonly reread = withErrorToast(
    async (albumId: string) => {
      const album = await getAlbum(albumId);
      if (!album) throw new Error(`Album not found: ${albumId}`);
      this.album = album;
      this.tracks = pageTracks(await listAlbumTracks({ albumId }));
    },
    { context: 'POST RECONCILE REFRESH', level: 'warn' }
  );

  /** The rebuilt album and its tracks, in play order whatever order the build wrote them in. */
  private async replaceWith(result: IngestResult): Promise<void> {
    const tracks = result.tracks ?? (await listAlbumTracks({ albumId: result.album.albumId }));
    this.album = result.album;
    this.tracks = pageTracks(tracks);
  }
}
