// The road to a network renderer in the real window, shared by the end-to-end test and the
// benchmark: a MiniDLNA and a gmediarender in one namespace of the test's own, an album of
// tagged tones on the server, the renderer stored in the interface's renderer list, and the
// media-server library added through its page.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeFolders, type FolderSpec } from '../../fixtures/audioLibrary';
import { startGMediaRender, type GMediaRender } from '../../fixtures/upnp/gmediarender';
import { startMiniDlna, type MiniDlna } from '../../fixtures/upnp/miniDlna';
import { Profile, Session, stopDisplay, waitFor } from '../harness';
import { retype } from '../libraryPages';

export const MEDIA_RENDERER = 'urn:schemas-upnp-org:device:MediaRenderer:1';
export const TRACK_SECONDS = 6;
export const TITLES = ['Morning Tone', 'Noon Tone', 'Evening Tone'];
export const ALBUM = 'Renderer Day';

/** The album of three tagged tones, each `seconds` long. */
export const rendererAlbum = (seconds: number): FolderSpec => ({
  path: `Tone Makers/${ALBUM}`,
  tracks: TITLES.map((title, i) => ({
    file: `0${i + 1} ${title}.flac`,
    seconds,
    tags: { title, artist: 'Tone Makers', album_artist: 'Tone Makers', album: ALBUM, track: `${i + 1}/3` }
  }))
});

export interface RendererRoad {
  scratch: string;
  server: MiniDlna;
  renderer: GMediaRender;
  profile: Profile;
  s: Session;
  albumId: string;
  close(): Promise<void>;
}

/** The selected renderer's name as the top bar shows it. */
export const shownRenderer = (s: Session) => s.text('a[href="/app/settings#output"] span');
export const barTitle = (s: Session) => s.text('[data-testid=player-bar] [data-testid=now-playing-track]');

/** The renderer record as the registry stores it, selected, then the window reloaded to read it. */
async function storeRenderer(s: Session, renderer: GMediaRender): Promise<void> {
  await s.execute(
    `localStorage.setItem('upnp-services', JSON.stringify({
       renderers: [
         { id: 'local-renderer', friendlyName: 'Local player', href: 'local', available: true },
         { id: 'renderer-test', friendlyName: arguments[1], href: arguments[0], deviceType: arguments[2], available: true, enabled: true }
       ],
       selectedRendererHref: arguments[0],
       userSelectedRendererHref: arguments[0]
     }));
     location.reload();
     return true;`,
    renderer.descriptionUrl,
    renderer.friendlyName,
    MEDIA_RENDERER
  );
  await new Promise((done) => setTimeout(done, 1000));
  await waitFor(
    'the reloaded window',
    async () => {
      try {
        return (await s.execute<string>('return document.readyState')) === 'complete' || undefined;
      } catch {
        return undefined; // the page was between documents
      }
    },
    30_000
  );
}

async function addMediaServer(s: Session, server: MiniDlna): Promise<string> {
  await s.goto('/app/library/new/dlna');
  await waitFor(
    'the address field',
    async () => (await s.text('[data-testid="library-lan-ip-input"]')) !== null || undefined,
    30_000
  );
  await retype(s, '[data-testid="library-lan-ip-input"]', server.ip);
  await s.click('[data-testid="add-library-submit"]');
  await waitFor('the server', async () => (await s.text('[data-testid="folders-found"]')) ?? undefined, 30_000);
  await s.click('[data-testid="add-library-continue"]');
  await waitFor('the ingestion', async () => (await s.text('[data-testid="ingest-complete"]')) ?? undefined, 60_000);
  return waitFor('the album', async () => (await ingestedAlbum(s)) || undefined, 60_000);
}

/** The album's identifier once it is stored with all its tracks. */
export function ingestedAlbum(s: Session): Promise<string | null> {
  return s.executeAsync<string | null>(
    `const [title, count, done] = arguments;
     const open = indexedDB.open('korvel');
     open.onerror = () => done(null);
     open.onsuccess = () => {
       const db = open.result;
       const read = (table) => new Promise((ok) => {
         if (!db.objectStoreNames.contains(table)) return ok([]);
         const all = db.transaction(table).objectStore(table).getAll();
         all.onsuccess = () => ok(all.result);
         all.onerror = () => ok([]);
       });
       Promise.all([read('albums'), read('tracks')]).then(([albums, tracks]) => {
         db.close();
         const album = albums.find((a) => a.title === title);
         done(album && tracks.filter((t) => t.albumId === album.albumId).length === count ? album.albumId : null);
       });
     };`,
    ALBUM,
    TITLES.length
  );
}

export async function openAlbum(s: Session, albumId: string): Promise<void> {
  await s.goto(`/app/album/${albumId}`);
  await waitFor(
    'the Play button',
    async () =>
      s.execute<boolean>("const b = document.querySelector('[data-testid=album-play]'); return !!b && !b.disabled"),
    30_000
  );
}

/**
 * Everything up to the album page, with the renderer selected; the local player writes its
 * output in real time to a file of the scratch folder (SDL's disk driver).
 */
export async function openRendererRoad(seconds = TRACK_SECONDS): Promise<RendererRoad> {
  const scratch = mkdtempSync(join(tmpdir(), 'korvel-renderer-'));
  const media = join(scratch, 'media');
  makeFolders(media, [rendererAlbum(seconds)]);
  const server = await startMiniDlna(media, TITLES.length);
  const renderer = startGMediaRender(server.namespace, join(scratch, 'played.raw'));
  const profile = new Profile();
  let s: Session | undefined;
  const close = async () => {
    await s?.close();
    profile.remove();
    stopDisplay();
    await renderer.kill();
    await server.close();
    rmSync(scratch, { recursive: true, force: true });
  };
  try {
    await renderer.start();
    s = await Session.start(profile, {
      env: { SDL_AUDIODRIVER: 'disk', SDL_DISKAUDIOFILE: join(scratch, 'local.raw') }
    });
    await storeRenderer(s, renderer);
    const albumId = await addMediaServer(s, server);
    await openAlbum(s, albumId);
    await waitFor('the renderer in the top bar', async () =>
      (await shownRenderer(s)) === renderer.friendlyName ? true : undefined
    );
    return { scratch, server, renderer, profile, s, albumId, close };
  } catch (error) {
    await s?.screenshot('renderer-road-failed').catch(() => {});
    await close();
    throw error;
  }
}
