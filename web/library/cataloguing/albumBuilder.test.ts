import { describe, expect, it } from 'vitest';
import { trackIdFor } from '../identifiers';
import { buildAlbum, READS_IN_FLIGHT, type TagReader } from './albumBuilder';
import type { SourceItem } from './trackRecords';

const context = { sourceId: 'filesystem::L::/m/Album', libraryId: 'L' };
const item = (name: string): SourceItem => ({
  sourceRef: `/m/Album/${name}`,
  sourceTrackId: `/m/Album/${name}`,
  sourceType: 'filesystem',
  href: `file:///m/Album/${name}`
});
const tags = (title: string, extra: Record<string, unknown> = {}) => ({
  common: {
    title,
    artist: 'A',
    albumartist: 'A',
    album: 'Album',
    track: { no: 1, of: 9 },
    disk: { no: 1, of: 1 },
    ...extra
  },
  format: { container: 'FLAC', codec: 'FLAC', duration: 10 }
});

/** A tag reader over a table by file name: tag data, or an error to throw. */
function reader(
  table: Record<string, ReturnType<typeof tags> | Error | { common: object; format: object }>
): TagReader {
  return async (source) => {
    const entry = table[source.sourceRef.slice(source.sourceRef.lastIndexOf('/') + 1)];
    if (entry instanceof Error) throw entry;
    return entry as Awaited<ReturnType<TagReader>>;
  };
}

describe('album building', () => {
  it('tracks of equal titles keep separate records; the first keeps the identifier stored data refers to', async () => {
    const table = {
      '1.flac': tags('Intro', { track: { no: 1 }, disk: { no: 1 } }),
      '2.flac': tags('Intro', { track: { no: 1 }, disk: { no: 2 } }),
      '3.flac': tags('Intro', { track: { no: 1 }, disk: { no: 2 } }),
      '4.flac': tags('Outro', { track: { no: 2 }, disk: { no: 2 } })
    };
    const build = await buildAlbum({ items: Object.keys(table).map(item), context, readItemTags: reader(table) });
    const ids = build.tracks.map((track) => track.trackId);
    expect(new Set(ids).size).toBe(4);
    expect(ids[0]).toBe(trackIdFor({ albumartist: 'A', album: 'Album', title: 'Intro' }));
    expect(ids[3]).toBe(trackIdFor({ albumartist: 'A', album: 'Album', title: 'Outro' }));
    expect(build.album).toMatchObject({ tracks: 4, duration: 40 });
    // the same build gives the same identifiers again
    const again = await buildAlbum({ items: Object.keys(table).map(item), context, readItemTags: reader(table) });
    expect(again.tracks.map((track) => track.trackId)).toEqual(ids);
  });

  it.each([
    ['the reader fails', new Error('Invalid FLAC preamble'), '/m/Album/1.flac: Invalid FLAC preamble'],
    [
      'the reader finds no audio',
      { common: {}, format: {}, quality: { warnings: [{ message: 'Corrupt Ogg content at 27' }] } },
      '/m/Album/1.flac: the tag reader found no audio in the file; Corrupt Ogg content at 27'
    ],
    [
      'the file has no artist',
      { common: { title: 'T' }, format: { container: 'FLAC' } },
      '/m/Album/1.flac: Missing artist data for track: T'
    ]
  ])(
    'a broken first file (%s) is named in its message and the fast pass takes the next file',
    async (_case, broken, message) => {
      const table = { '1.flac': broken, '2.flac': tags('Good'), '3.flac': tags('Later') };
      const items = Object.keys(table).map(item);
      const fast = await buildAlbum({ items, context, fast: true, readItemTags: reader(table) });
      expect(fast.tracks.map((track) => track.title)).toEqual(['Good']);
      expect(fast.errors.map((error) => error.message)).toEqual([message]);
      expect(fast.read).toBe(false);
      const deep = await buildAlbum({ items, context, readItemTags: reader(table) });
      expect(deep.tracks.map((track) => track.title)).toEqual(['Good', 'Later']);
      expect(deep.read).toBe(true);
    }
  );

  it.each([
    // local files are all asked for at once (the tag readers fetch them in one native call)
    { source: 'local files', href: (name: string) => `file:///m/Album/${name}`, width: 10 },
    { source: 'a server', href: (name: string) => `http://127.0.0.1:1/m/Album/${name}`, width: READS_IN_FLIGHT }
  ])('reads several files of $source at once and keeps the tracks in item order', async ({ href, width }) => {
    const names = Array.from({ length: 10 }, (_, i) => `${i}.flac`);
    let inFlight = 0;
    let most = 0;
    const slowFirst: TagReader = async (source) => {
      const index = Number(source.sourceRef.slice(source.sourceRef.lastIndexOf('/') + 1, -5));
      most = Math.max(most, ++inFlight);
      // earlier files answer later, so an unordered collection would reverse them
      await new Promise((resolve) => setTimeout(resolve, (10 - index) * 3));
      inFlight--;
      return tags(`T${index}`, { track: { no: index + 1 } }) as Awaited<ReturnType<TagReader>>;
    };
    const items = names.map((name) => ({ ...item(name), href: href(name) }));
    const build = await buildAlbum({ items, context, readItemTags: slowFirst });
    expect(build.tracks.map((track) => track.title)).toEqual(names.map((_, i) => `T${i}`));
    expect(most).toBe(width);
  });
});
