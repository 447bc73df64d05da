// MusicBrainz matching in the real window against the local stand-in of the web service: the
// enrich job that follows an ingestion (a busy service first, then a match), and a manual match
// from the album page through both match pages.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { Profile, Session, stopDisplay, waitFor } from '../harness';
import { afterStartUpIngestion, clickEnabled, scanFromLibraryPage, shownText } from '../libraryPages';
import { readTable } from '../mainRoad';
import { makeTrack } from '../../fixtures/audioLibrary';
import { arrivalGaps, startMusicBrainzServer, type MusicBrainzServer } from '../../fixtures/musicbrainz/server';
import { catalogue, NORTH, SOUTH } from '../../fixtures/musicbrainz/catalogue';

interface Album {
  albumId: string;
  title: string;
  genre?: string;
  disks?: number;
  year?: number;
  musicbrainz?: { status: string; source?: string; matchedAt?: string; enrichError?: string };
  musicbrainz_albumid?: string;
  musicbrainz_albumartistid?: string[];
}
interface Track {
  trackId: string;
  albumId: string;
  title: string;
  disk: { no: number; of?: number };
  track: { no: number; of?: number };
  musicbrainz_recordingid?: string;
}

const LIBRARY = `mb-e2e-${process.pid}`;
let server: MusicBrainzServer;
let profile: Profile;
let s: Session;
let music: string;

const albumNamed = async (title: string) => (await readTable<Album>(s, 'albums')).find((a) => a.title === title);

const press = (selector: string, ms?: number) => clickEnabled(s, selector, ms);

/** A full load of `address` (the boot runs again and reads web storage anew). */
async function reload(address: string, selector: string): Promise<void> {
  await s.execute('window.__leaving = true; location.assign(arguments[0])', address);
  await waitFor(
    `${selector} on ${address}`,
    async () =>
      (await s.execute<boolean>('return !window.__leaving && !!document.querySelector(arguments[0])', selector)) ||
      undefined,
    30_000
  );
}

beforeAll(async () => {
  server = await startMusicBrainzServer(catalogue);
  music = mkdtempSync(join(tmpdir(), 'korvel-mb-e2e-'));
  const north = (disc: number, n: number, title: string) => ({
    title,
    artist: 'Ørjan',
    album_artist: 'Ørjan',
    album: 'Nordlys tagged',
    track: String(n),
    disc: `${disc}/2`,
    date: '1999',
    MUSICBRAINZ_RELEASEGROUPID: NORTH.groupId,
    MUSICBRAINZ_ALBUMID: NORTH.officialId,
    MUSICBRAINZ_ALBUMARTISTID: NORTH.artistId
  });
  makeTrack(join(music, 'Nordlys', 'CD1', '01.flac'), { file: '', seconds: 0.1, tags: north(1, 1, 'one') });
  makeTrack(join(music, 'Nordlys', 'CD1', '02.flac'), { file: '', seconds: 0.1, tags: north(1, 2, 'two') });
  makeTrack(join(music, 'Nordlys', 'CD2', '01.flac'), { file: '', seconds: 0.1, tags: north(2, 1, 'three') });
  makeTrack(join(music, 'Sor', '01.flac'), {
    file: '',
    seconds: 0.1,
    tags: { title: 'lanterna', artist: 'Ørjan', album_artist: 'Ørjan', album: 'Sør', track: '1', date: '2005' }
  });

  profile = new Profile();
  s = await Session.start(profile);
  await s.execute(
    `localStorage.setItem('musicbrainz_service', arguments[0]);
     localStorage.setItem('library:' + arguments[1], arguments[2]);`,
    JSON.stringify({
      mbBaseUrl: server.mbBaseUrl,
      coverArtBaseUrl: server.coverArtBaseUrl,
      contact: 'e2e@korvel.test'
    }),
    LIBRARY,
    JSON.stringify({ libraryId: LIBRARY, type: 'filesystem', rootPath: music, enabled: true, friendlyName: 'MB' })
  );
  await reload(`/app/library/${LIBRARY}`, '[data-testid="library-import"], [data-testid="library-refresh"]');
  // the page load's own ingestion of the enabled library first: the import then runs alone
  await afterStartUpIngestion(s, LIBRARY);
});

afterAll(async () => {
  await s?.close();
  profile?.remove();
  stopDisplay();
  await server?.close();
  if (music) rmSync(music, { recursive: true, force: true });
});

describe('MusicBrainz matching in the window', () => {
  test('after an ingestion the enrich job leaves a busy answer unjudged; the next run matches the album', async () => {
    server.fail(`/ws/2/release-group/${NORTH.groupId}`, { status: 503, retryAfter: 1, times: 1 });
    await scanFromLibraryPage(s, LIBRARY);

    const tried = await waitFor(
      'the chained enrich job to try the tagged album',
      async () => {
        const album = await albumNamed('Nordlys tagged');
        return album?.musicbrainz?.matchedAt ? album : undefined;
      },
      90_000
    );
    expect(tried.musicbrainz).toMatchObject({ status: 'tagged' });
    expect(tried.musicbrainz).not.toHaveProperty('enrichError');
    expect(server.serviceRequests().map((r) => r.path)).toEqual([`/ws/2/release-group/${NORTH.groupId}`]);

    await press('[data-testid="library-enrich"]');
    const matched = await waitFor(
      'the album to be matched',
      async () => {
        const album = (await readTable<Album>(s, 'albums')).find((a) => a.albumId === tried.albumId);
        return album?.musicbrainz?.status === 'matched' ? album : undefined;
      },
      60_000
    );
    expect(matched).toMatchObject({
      title: 'Nordlys',
      genre: 'rock',
      disks: 2,
      year: 1997,
      musicbrainz: { source: 'api' },
      musicbrainz_albumid: NORTH.officialId,
      musicbrainz_albumartistid: [NORTH.artistId]
    });
    const tracks = (await readTable<Track>(s, 'tracks'))
      .filter((t) => t.albumId === matched.albumId)
      .sort((a, b) => a.disk.no - b.disk.no || a.track.no - b.track.no);
    expect(tracks.map((t) => [t.title, t.disk, t.track])).toEqual([
      ['Vinter', { no: 1, of: 2 }, { no: 1 }],
      ['Vår', { no: 1, of: 2 }, { no: 2 }],
      ['Sommer', { no: 2, of: 2 }, { no: 1 }]
    ]);

    const sent = server.serviceRequests();
    expect(sent.every((r) => r.headers['user-agent'] === 'Korvel/0.9 ( e2e@korvel.test )')).toBe(true);
    expect(sent.every((r) => r.query.fmt === 'json')).toBe(true);
  });

  test('a manual match from the album page through both match pages applies the chosen release', async () => {
    const sor = (await albumNamed('Sør'))!;
    expect(sor.musicbrainz?.status).toBe('none');
    await s.goto(`/app/album/${encodeURIComponent(sor.albumId)}`);
    await press('[data-testid="album-musicbrainz-match"]');

    // the search runs at once with the album's title and artist
    expect(await shownText(s, '[data-testid="mb-release-group-title"]', 30_000)).toBe('Sør');
    expect(server.requests.at(-1)!.query.query).toBe('releasegroup:"Sør" AND artist:"Ørjan"');

    // a pasted address is checked with the service before it can be applied
    await s.type('[data-testid="mb-url-input"]', `https://musicbrainz.org/release-group/${SOUTH.groupId}`);
    await waitFor('the pasted address to be checked', async () =>
      (await s.execute<string>('return document.querySelector(\'[data-testid="mb-url-status"]\')?.dataset.status')) ===
      'valid'
        ? true
        : undefined
    );
    expect(server.requests.at(-1)!.rawQuery).toBe('fmt=json&inc=');

    await press('[data-testid="mb-release-group"]');
    // the local file names no disc, so its track is matched by title
    await waitFor('the proposed release and its track matching', async () =>
      (await s.execute<string>(
        `const row = document.querySelector('[data-testid="mb-track-match"]');
         const chosen = document.querySelector('[data-testid="mb-release"]:checked');
         return row && chosen ? chosen.value + ' ' + row.dataset.method : null`
      )) === `${SOUTH.releaseId} title`
        ? true
        : undefined
    );
    await press('[data-testid="mb-apply"]');
    await waitFor('the album page again', async () =>
      (await s.execute<string>('return location.pathname')) === `/app/album/${encodeURIComponent(sor.albumId)}`
        ? true
        : undefined
    );
    const matched = (await readTable<Album>(s, 'albums')).find((a) => a.albumId === sor.albumId)!;
    expect(matched).toMatchObject({
      title: 'Sør',
      musicbrainz: { status: 'matched', source: 'api' },
      musicbrainz_albumid: SOUTH.releaseId,
      musicbrainz_albumartistid: [SOUTH.artistId, SOUTH.otherArtistId],
      year: 2005
    });
    const [track] = (await readTable<Track>(s, 'tracks')).filter((t) => t.albumId === sor.albumId);
    expect(track).toMatchObject({ title: 'Lanterna', musicbrainz_recordingid: 's-rec1' });
    // the album now names its release: the control is a menu
    await shownText(s, '[data-testid="album-musicbrainz-rematch"]', 30_000);
  });

  test('no two requests reached the service less than a second apart', () => {
    const gaps = arrivalGaps(server.serviceRequests());
    expect(gaps.length).toBeGreaterThan(5);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(1000);
  });
});
