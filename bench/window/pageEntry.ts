// The window benchmark's page bundle: the query timings and a copy of the library's records,
// reached from the benchmark through `window.korvelWindowBench`.
import { db, openDatabase } from '../../web/library/database';
import { timeQueries, type QuerySubjects } from './queryTimes';

(globalThis as Record<string, unknown>).korvelWindowBench = {
  async timeQueries(subjects: QuerySubjects) {
    await openDatabase();
    return timeQueries(subjects);
  },
  async records() {
    await openDatabase();
    const [albums, tracks, artists, selections] = await Promise.all([
      db.albums.toArray(),
      db.tracks.toArray(),
      db.artists.toArray(),
      db.selections.toArray()
    ]);
    return { albums, tracks, artists, selections };
  }
};
