// The sync benchmark's side in the windows: in the exporting one, a library of generated albums
// in an SMB library, written with the interface's own registry and database; in the importing
// one, the import's steps one at a time for the profile. Reached through `window.korvelSyncBench`.
import { db } from '../../web/library/database';
import { addLibrary, loadLibraryRegistry, settleLibrarySecrets } from '../../web/library/registry.svelte';
import { rebuildSearchIndex } from '../../web/library/search/search.svelte';
import { http } from '../../web/shell/http';
import { syncTables } from '../../web/services/backup/tableGroups';
import { planPeerImport, writePeerTables } from '../../web/services/sync/peerDocument';
import { writePeerBytes } from '../../web/services/sync/peerDocumentWriter';
import { largeBackup } from '../../tests/e2e/backup/document';

async function seed(albums: number, perAlbum: number): Promise<number> {
  addLibrary({ libraryId: 'bench-library', type: 'smb', host: '127.0.0.1', share: 'music', enabled: true });
  await settleLibrarySecrets();
  const document = largeBackup('bench', albums, perAlbum, 1);
  // playlists as a listener keeps them: 50 of 40 entries each
  const playlists = Array.from({ length: 50 }, (_, p) => ({
    id: `bench-list-${p}`,
    name: `List ${p}`,
    createdAt: 'a',
    updatedAt: 'a'
  }));
  const entries = playlists.flatMap((list, p) =>
    Array.from({ length: 40 }, (_, i) => ({
      playlistId: list.id,
      trackId: document.tracks[(p * 40 + i * 7) % document.tracks.length].trackId,
      position: i,
      addedAt: 'a'
    }))
  );
  await db.transaction('rw', [db.artists, db.albums, db.tracks, db.playlists, db.playlistTracks], async () => {
    await db.artists.bulkPut(document.artists);
    await db.albums.bulkPut(document.albums);
    await db.tracks.bulkPut(document.tracks);
    await db.playlists.bulkPut(playlists);
    await db.playlistTracks.bulkAdd(entries as never);
  });
  return db.tracks.count();
}

/** Empties the sync tables through this bundle's own database object (the page is not told). */
async function clear(tables: readonly string[] = syncTables): Promise<void> {
  await db.transaction('rw', [...tables], () => Promise.all(tables.map((name) => db.table(name).clear())));
}

/**
 * Empties what the search index does not read (artists and playlists) through this bundle's own
 * database object: a write the page need not know of, so the next import still finds the stored
 * library as the page knows it.
 */
const clearUnsearched = () => clear(syncTables.filter((name) => name !== 'tracks' && name !== 'albums'));

// The document of the last profiled download, for the steps after it.
let profiled: Record<string, unknown[]> = {};
// Its text, for the step that reads it as the import does.
let documentText = '';

/** Milliseconds `work` takes. */
async function timed(work: () => Promise<unknown>): Promise<number> {
  const t = performance.now();
  await work();
  return Math.round(performance.now() - t);
}

/**
 * The import's steps one at a time, each in a call of its own (a script's answer must come
 * within WebDriver's 30 s): the download (A builds the document for it), the parse, the checked
 * merge of the parsed document on the page, the import's own way (the answer's bytes read, checked
 * and written in its worker), the same records written by plain bulk puts in one transaction, and
 * the search index rebuilt.
 */
const profileSteps: Record<string, (src: string) => Promise<number>> = {
  'download (A builds the document)': async (src) => {
    let text = '';
    const ms = await timed(async () => {
      text = (await http.get<string>(src, { timeout: 5000, bodyAs: 'text' })).data;
    });
    profiled = { text: [text] };
    documentText = text;
    return ms;
  },
  parse: () =>
    timed(async () => {
      profiled = JSON.parse(profiled.text[0] as string);
    }),
  'merge (checked, then written)': async () => {
    await clear();
    return timed(() => writePeerTables(planPeerImport(profiled)));
  },
  // the import's own way: the answer's bytes handed to a worker that reads, checks and writes them
  'read, checked, written in a worker': async () => {
    await clear();
    const bytes = new TextEncoder().encode(documentText);
    return timed(() => writePeerBytes(bytes));
  },
  'plain bulk puts, one transaction': async () => {
    await clear();
    return timed(() =>
      db.transaction('rw', [...syncTables], () =>
        Promise.all(
          syncTables.filter((name) => profiled[name]?.length).map((name) => db.table(name).bulkPut(profiled[name]))
        )
      )
    );
  },
  'search index rebuild': async () => {
    // this bundle's registry copy reads the libraries the import page stored
    loadLibraryRegistry();
    let tracks = 0;
    const ms = await timed(async () => ({ tracks } = await rebuildSearchIndex()));
    if (tracks !== profiled.tracks.length) throw new Error(`indexed ${tracks} of ${profiled.tracks.length} tracks`);
    return ms;
  }
};

/**
 * The search worker's steps in the last build it reported, in ms after that build started (its
 * marks on the page's clock): where a rebuild's time went.
 */
function lastWorkerSteps(): Record<string, number> {
  const marks = performance.getEntriesByType('mark').filter((mark) => mark.name.startsWith('korvel-search-worker-'));
  const started = marks.filter((mark) => mark.name === 'korvel-search-worker-started').at(-1);
  if (!started) return {};
  const steps: Record<string, number> = {};
  for (const mark of marks)
    if (mark.startTime >= started.startTime)
      steps[mark.name.replace('korvel-search-', '')] = Math.round(mark.startTime - started.startTime);
  return steps;
}

Object.assign(window, {
  korvelSyncBench: {
    seed,
    clear: () => clear(),
    clearUnsearched,
    profileStepNames: () => Object.keys(profileSteps),
    profileStep: (name: string, src: string) => profileSteps[name](src),
    tracks: () => db.tracks.count(),
    lastWorkerSteps
  }
});
