// The liked, Listen Later and downloaded flags of every track row in the document, read by one
// live query over the rows shown instead of three per row (twenty rows made sixty subscriptions,
// each a database read and a redraw of its row). A row watches its track while it is shown; the
// query starts over once per change of the shown tracks (a whole new list of rows is one change)
// and runs again whenever the likes, the playlists' entries or the downloads change.
import { liveQuery, type Subscription } from 'dexie';
import { readTrackFlags, type TrackFlags } from '$library/queries';

const watched = new Map<string, number>();
let flags = $state.raw<ReadonlyMap<string, TrackFlags>>(new Map());
let subscription: Subscription | undefined;
let restartDue = false;

function restart() {
  restartDue = false;
  subscription?.unsubscribe();
  subscription = undefined;
  const ids = [...watched.keys()];
  if (ids.length === 0) {
    flags = new Map();
    return;
  }
  // until the new answer comes, the rows still shown keep the flags they had
  subscription = liveQuery(() => readTrackFlags(ids)).subscribe({
    next(value) {
      flags = value;
    },
    error(error: unknown) {
      console.error('TRACK ROWS | Flags not read |', error);
    }
  });
}

function changed() {
  if (restartDue) return;
  restartDue = true;
  queueMicrotask(restart);
}

/** Keeps the track's flags read while the returned function has not been called. */
export function watchTrackFlags(trackId: string): () => void {
  const count = watched.get(trackId) ?? 0;
  watched.set(trackId, count + 1);
  if (count === 0) changed();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const left = (watched.get(trackId) ?? 1) - 1;
    if (left > 0) {
      watched.set(trackId, left);
    } else {
      watched.delete(trackId);
      changed();
    }
  };
}

/** The track's flags as last read; undefined until the first read that covers it answers. */
export function trackFlags(trackId: string): TrackFlags | undefined {
  return flags.get(trackId);
}
