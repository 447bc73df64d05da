// The state of the release-group page: the group with its releases, the proposed release, the
// chosen release's tracks matched to the album's, and the Apply of the match.
import { goto } from '$app/navigation';
import { resolve } from '$app/paths';
import { withErrorToast } from '$shell/toasts.svelte';
import { errorMessage } from '$shell/errors';
import type { AlbumRecord, TrackRecord } from '$library/records';
import {
  loadRelease,
  loadReleaseGroup,
  type RecordingEntry,
  type ReleaseGroupSummary,
  type ReleaseSummary
} from '$services/musicbrainz/client';
import { compareRecordings, matchTracks, pickDefaultRelease, type TrackMatch } from '$services/musicbrainz/matching';
import { applyReleaseMatch } from '$services/musicbrainz/enrichment';

export class ReleaseGroupPageState {
  readonly album: AlbumRecord;
  readonly tracks: TrackRecord[];
  readonly releaseGroupId: string;
  group: ReleaseGroupSummary | undefined = $state.raw();
  releases: ReleaseSummary[] = $state.raw([]);
  loadingGroup = $state(false);
  groupError: string | undefined = $state();
  selectedId: string | undefined = $state();
  recordings: RecordingEntry[] = $state.raw([]);
  matches: TrackMatch[] = $state.raw([]);
  loadingRelease = $state(false);
  releaseError: string | undefined = $state();
  applying = $state(false);
  private releaseRun = 0;

  constructor(album: AlbumRecord, tracks: TrackRecord[], releaseGroupId: string) {
    this.album = album;
    this.tracks = tracks;
    this.releaseGroupId = releaseGroupId;
  }

  async loadGroup(): Promise<void> {
    this.loadingGroup = true;
    this.groupError = undefined;
    try {
      const { releaseGroup, releases } = await loadReleaseGroup(this.releaseGroupId);
      this.group = releaseGroup;
      this.releases = releases;
      if (releases.length > 0) await this.select(pickDefaultRelease(releases, Number(this.album.year) || undefined).id);
    } catch (error) {
      this.groupError = errorMessage(error);
    } finally {
      this.loadingGroup = false;
    }
  }

  async select(releaseId: string): Promise<void> {
    const run = ++this.releaseRun;
    this.selectedId = releaseId;
    this.loadingRelease = true;
    this.releaseError = undefined;
    this.recordings = [];
    this.matches = [];
    try {
      const { recordings } = await loadRelease(releaseId);
      if (run !== this.releaseRun) return;
      this.recordings = [...recordings].sort(compareRecordings);
      this.matches = matchTracks(this.tracks, recordings);
    } catch (error) {
      if (run === this.releaseRun) this.releaseError = errorMessage(error);
    } finally {
      if (run === this.releaseRun) this.loadingRelease = false;
    }
  }

  readonly apply = withErrorToast(
    async () => {
      if (!this.selectedId) return;
      this.applying = true;
      await applyReleaseMatch({
        albumId: this.album.albumId,
        releaseGroupId: this.releaseGroupId,
        releaseId: this.selectedId
      });
      await goto(resolve(`/app/album/${encodeURIComponent(this.album.albumId)}`));
    },
    { context: 'MUSICBRAINZ APPLY MATCH', level: 'warn', onFinally: () => (this.applying = false) }
  );
}
