// The demonstration library: invented artists, albums and tracks written straight into the
// library database, registered like a media-server library under "demo-library". Its records
// have no source behind them: nothing pings, scans or ingests the library and its tracks are
// never handed to a player.
import { randomId } from '$shell/ids';
import { addLibrary, hasLibrary, type LibraryRecord } from '$library/registry.svelte';
import { countArtists } from '$library/queries';
import type { AlbumRecord, ArtistRecord, TrackRecord } from '$library/records';
import { importTables } from '../backup/databaseDocument';

export const DEMO_LIBRARY_ID = 'demo-library';

const ADJECTIVES = [
  'Cosmic',
  'Silent',
  'Electric',
  'Hidden',
  'Lost',
  'Golden',
  'Dark',
  'Liquid',
  'Frozen',
  'Neon',
  'Vintage',
  'Broken',
  'Solar',
  'Lunar',
  'Velvet'
];
const NOUNS = [
  'Dreams',
  'Echoes',
  'Horizons',
  'Vibes',
  'Shadows',
  'Lights',
  'Waves',
  'Pulse',
  'Memories',
  'Journey',
  'Requiem',
  'Systems',
  'Motion',
  'Dust'
];
const PREFIXES = ['The', 'DJ', 'Project', 'MC', ''];

const DAY_MS = 86_400_000;

/** Uniform over a..b, both ends included, from the strong random source. */
export function randomBetween(a: number, b: number): number {
  const span = b - a + 1;
  const [draw] = crypto.getRandomValues(new Uint32Array(1));
  return a + Math.floor((draw / 2 ** 32) * span);
}

function pick<T>(list: readonly T[]): T {
  return list[randomBetween(0, list.length - 1)];
}

const phrase = () => `${pick(ADJECTIVES)} ${pick(NOUNS)}`;

export const DEMO_LIBRARY: Readonly<Omit<LibraryRecord, 'type'> & { type: 'dlna' }> = Object.freeze({
  libraryId: DEMO_LIBRARY_ID,
  UDN: DEMO_LIBRARY_ID,
  friendlyName: 'Demo Library',
  ip: '127.0.0.1',
  location: 'demo://library',
  server: 'Korvel demo',
  deviceType: 'demo',
  type: 'dlna',
  enabled: true,
  importedAt: '2024-01-01 00:00',
  lanAvailable: true,
  tailscaleAvailable: false
});

/** True for the demonstration library and for records that belong to it. */
export function isDemoRecord(record: { libraryId?: unknown; href?: unknown } | undefined): boolean {
  if (!record) return false;
  return record.libraryId === DEMO_LIBRARY_ID || (typeof record.href === 'string' && record.href.startsWith('demo://'));
}

export interface DemoDocument {
  artists: ArtistRecord[];
  albums: AlbumRecord[];
  tracks: TrackRecord[];
}

function daysAgo(days: number): string {
  return new Date(Date.now() - days * DAY_MS).toISOString();
}

export function generateDemoLibrary(artistCount: number, albumsPerArtist: number): DemoDocument {
  const document: DemoDocument = { artists: [], albums: [], tracks: [] };
  for (let a = 0; a < artistCount; a++) {
    const artist: ArtistRecord = { artistId: randomId(), name: `${pick(PREFIXES)} ${phrase()}`.trim() };
    document.artists.push(artist);
    const albumCount = randomBetween(1, albumsPerArtist);
    for (let i = 0; i < albumCount; i++) {
      const sourceId = randomId();
      const trackCount = randomBetween(4, 12);
      const album: AlbumRecord = {
        albumId: randomId(),
        libraryId: DEMO_LIBRARY_ID,
        libraryIds: [DEMO_LIBRARY_ID],
        sourceId,
        sourceIds: [sourceId],
        artistId: artist.artistId,
        albumartist: artist.name,
        title: phrase(),
        year: randomBetween(1980, 2024),
        disks: 1,
        format: 'lp',
        type: 'studio',
        types: ['studio'],
        status: 'official',
        musicbrainz: { status: 'none', matchedAt: '' },
        media: 'digital',
        composers: [],
        conductors: [],
        performers: [],
        tracks: trackCount,
        updatedAt: daysAgo(i),
        createdAt: daysAgo(i),
        offline: 'no'
      };
      document.albums.push(album);
      for (let n = 1; n <= trackCount; n++) {
        document.tracks.push({
          trackId: randomId(),
          sourceTrackId: randomId(),
          title: `${phrase()} (Part ${n})`,
          albumId: album.albumId,
          album: album.title,
          artistId: artist.artistId,
          artist: artist.name,
          href: `demo://${album.albumId}/${n}`,
          disk: { no: 1, of: 1 },
          track: { no: n, of: 10 },
          duration: randomBetween(120, 480),
          offline: 0
        } as TrackRecord);
      }
    }
  }
  return document;
}

/** Adds the library record unless the registry holds it already. */
export function ensureDemoLibrary(): void {
  if (!hasLibrary(DEMO_LIBRARY_ID)) addLibrary({ ...DEMO_LIBRARY });
}

/** Registers the library and, on a database without artists, fills it with 20 artists. */
export async function seedDemoLibrary(): Promise<void> {
  ensureDemoLibrary();
  if ((await countArtists()) > 0) {
    console.info('DEMO | Database already populated. Skipping generation.');
    return;
  }
  console.info('DEMO | Seeding database with pseudo-random data...');
  const document = generateDemoLibrary(20, 5);
  await importTables(document as unknown as Record<string, unknown[]>);
  console.info(
    `DEMO |\n    Generated ${document.artists.length} artists,\n    ${document.albums.length} albums,\n    ${document.tracks.length} tracks.\n  `
  );
}
