// The order of a pass's folders, which decides an album that several of them give (the disc
// folders of one album) whatever order their stores happen to run in: the pass's folders are
// read side by side and an album is stored by whichever of its folders is read first, so the
// record is put in the order the stores would have run in, one folder after another in folder
// order. The folder listed first gives the album its primary source, the sources the pass adds
// are listed in folder order after those it found, and the album's own fields are those of the
// last folder's build; a title found in two of them keeps its own identifier in the first, and
// the later one's track takes the identifier beside it. Only what this pass itself wrote is put
// in order: an album stored before the pass keeps its primary source and the order of the
// sources it had, and a track stored before it keeps its identifier.

import Dexie from 'dexie';
import type { AlbumRecord, TrackRecord } from '../records';
import { withoutRepeats } from '../records';

/** What the pass has stored of one album. */
interface PassAlbum {
  /** The album was first stored by this pass. */
  created: boolean;
  /** Sources this pass added to the album. */
  added: Set<string>;
  /** The place of the folder whose build gave the album's fields last. */
  fieldsFrom: number;
}

/** The merged record's fields that a merge with a build of an earlier folder takes over the stored ones. */
const KEPT_WITH_SOURCES: (keyof AlbumRecord)[] = ['tracks', 'duration', 'libraryIds'];

export class FolderOrder {
  private readonly places: Map<string, number>;
  private readonly albums = new Map<string, PassAlbum>();
  /** Tracks this pass stored first under their identifiers: the place of the folder that gave them. */
  private readonly tracks = new Map<string, number>();

  /** `sourceIds`: the pass's folders in their order. */
  constructor(sourceIds: readonly string[]) {
    this.places = new Map(sourceIds.map((sourceId, place) => [sourceId, place]));
  }

  /** The folder's place in the pass; a folder outside it comes after every one of it. */
  private placeOf(sourceId: string): number {
    return this.places.get(sourceId) ?? this.places.size;
  }

  /**
   * The record to store for `merged`, the build of the folder `sourceId` merged over `stored`,
   * as the pass's stores in folder order would leave it. Called within the store's transaction.
   */
  ordered(stored: AlbumRecord | null, merged: AlbumRecord, sourceId: string): AlbumRecord {
    const { albumId } = merged;
    const place = this.placeOf(sourceId);
    const known = this.albums.get(albumId);
    const noted = this.noting(known, stored, sourceId);
    let record = merged;
    if (stored && known) {
      // the sources found before the pass first, then the pass's own in folder order
      const sourceIds = withoutRepeats([...(stored.sourceIds ?? []), ...(merged.sourceIds ?? [])]);
      const before = sourceIds.filter((entry) => !noted.added.has(entry));
      const ours = sourceIds
        .filter((entry) => noted.added.has(entry))
        .sort((a, b) => this.placeOf(a) - this.placeOf(b));
      const fields = known.fieldsFrom > place ? keptFields(stored, merged) : merged;
      record = { ...fields, sourceIds: [...before, ...ours] };
      if (noted.created && ours.length > 0) record.sourceId = ours[0];
    }
    noted.fieldsFrom = Math.max(noted.fieldsFrom, place);
    this.noteOnCompletion(albumId, noted);
    return record;
  }

  /**
   * Notes that the folder `sourceId` joined `stored` as one more source and nothing else (the
   * album of another library), so a later store of an earlier folder puts the two in order.
   */
  joined(stored: AlbumRecord, sourceId: string): void {
    this.noteOnCompletion(stored.albumId, this.noting(this.albums.get(stored.albumId), stored, sourceId));
  }

  /**
   * Of `stored`, the album's stored tracks, those of other files than the build's (`ownRefs`)
   * that a later folder of this pass stored first under one of `ids`, the identifiers the build's
   * tracks come with: in folder order they would not be there yet when the build is stored.
   */
  laterTracks(stored: TrackRecord[], sourceId: string, ids: Set<string>, ownRefs: Set<unknown>): TrackRecord[] {
    const place = this.placeOf(sourceId);
    return stored.filter(
      (track) =>
        ids.has(track.trackId) && !ownRefs.has(track.sourceRef) && (this.tracks.get(track.trackId) ?? -1) > place
    );
  }

  /**
   * Notes, once the store's transaction is complete, the tracks the folder `sourceId` stored
   * first under their identifiers (`created`), and the tracks of later folders it moved to other
   * identifiers (`moved`, old to new).
   */
  storedTracks(created: string[], sourceId: string, moved: [string, string][]): void {
    const place = this.placeOf(sourceId);
    const note = () => {
      const places = moved.map(([from]) => this.tracks.get(from) ?? place);
      for (const trackId of created) this.tracks.set(trackId, place);
      moved.forEach(([, to], index) => this.tracks.set(to, places[index]));
    };
    const transaction = Dexie.currentTransaction;
    if (transaction) transaction.on('complete', note);
    else note();
  }

  /** What the pass will have stored of the album once the store of `sourceId` over `stored` is made. */
  private noting(known: PassAlbum | undefined, stored: AlbumRecord | null, sourceId: string): PassAlbum {
    const noted: PassAlbum = known
      ? { created: known.created, added: new Set(known.added), fieldsFrom: known.fieldsFrom }
      : { created: stored === null, added: new Set(), fieldsFrom: -1 };
    if (!(stored?.sourceIds ?? []).includes(sourceId)) noted.added.add(sourceId);
    return noted;
  }

  /**
   * Within a store's transaction, what it stored is noted once that transaction is complete, so
   * a store that is undone (a shared transaction that failed) leaves nothing behind.
   */
  private noteOnCompletion(albumId: string, noted: PassAlbum): void {
    const transaction = Dexie.currentTransaction;
    if (transaction) transaction.on('complete', () => this.albums.set(albumId, noted));
    else this.albums.set(albumId, noted);
  }
}

/** The stored album's fields, with the merged record's counts and libraries. */
function keptFields(stored: AlbumRecord, merged: AlbumRecord): AlbumRecord {
  const record: AlbumRecord = { ...stored };
  for (const field of KEPT_WITH_SOURCES) {
    if (merged[field] === undefined) delete record[field];
    else (record as Record<string, unknown>)[field] = merged[field];
  }
  return record;
}
