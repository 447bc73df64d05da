// The state of the manual match's search page: the release-group search by title and artist,
// and the check of a pasted release-group address.
import {
  errorCategory,
  lookupReleaseGroup,
  searchReleaseGroups,
  type ReleaseGroupSummary
} from '$services/musicbrainz/client';
import type { AlbumRecord } from '$library/records';
import { errorMessage } from '$shell/errors';
import { releaseGroupIdFromAddress } from './releaseGroupAddress';

export type AddressStatus = 'empty' | 'invalid' | 'checking' | 'valid' | 'not-found' | 'check-failed';

export class MatchSearchState {
  title = $state('');
  artist = $state('');
  searching = $state(false);
  results: ReleaseGroupSummary[] = $state.raw([]);
  /** The failure of the last search: "content" when nothing was found. */
  failure: { category: string; message: string } | undefined = $state.raw();
  address = $state('');
  addressStatus: AddressStatus = $state('empty');
  addressGroupId: string | undefined = $state();
  private searchRun = 0;
  private addressRun = 0;

  constructor(album: AlbumRecord) {
    this.title = album.title ?? '';
    this.artist = album.albumartist ?? '';
  }

  async search(): Promise<void> {
    const run = ++this.searchRun;
    this.searching = true;
    this.failure = undefined;
    try {
      const results = await searchReleaseGroups({ album: this.title.trim(), artist: this.artist.trim() });
      if (run === this.searchRun) this.results = results;
    } catch (error) {
      if (run !== this.searchRun) return;
      this.results = [];
      this.failure = { category: errorCategory(error), message: errorMessage(error) };
    } finally {
      if (run === this.searchRun) this.searching = false;
    }
  }

  /** Checks that the pasted address names a release group that the service knows. */
  async checkAddress(text: string): Promise<void> {
    const run = ++this.addressRun;
    this.address = text;
    const id = releaseGroupIdFromAddress(text);
    this.addressGroupId = id;
    if (!text.trim()) return void (this.addressStatus = 'empty');
    if (!id) return void (this.addressStatus = 'invalid');
    this.addressStatus = 'checking';
    let status: AddressStatus;
    try {
      await lookupReleaseGroup(id, {
        includeArtistCredits: false,
        includeReleases: false,
        includeGenres: false,
        includeTags: false
      });
      status = 'valid';
    } catch (error) {
      status = errorCategory(error) === 'client' ? 'not-found' : 'check-failed';
    }
    if (run === this.addressRun) this.addressStatus = status;
  }
}
