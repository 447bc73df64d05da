// The walks' paging and failure rules over a ContentDirectory tree held in memory; the same
// walks against the real MiniDLNA are in mediaServerSource.test.ts.
import { describe, expect, test, vi } from 'vitest';
import { escapeXml } from '../upnp/soap';
import type { UpnpDeviceClient } from '../upnp/deviceClient';
import { createContentDirectoryClient, searchString } from './contentDirectory';
import type { CommandArgs } from '$testing/commandArgs';

interface Node {
  id: string;
  kind: 'container' | 'item';
  cls: string;
  title: string;
}

const ALBUM = 'object.container.album.musicAlbum';
const TRACK = 'object.item.audioItem.musicTrack';

function tree(
  children: Record<string, Node[]>,
  options: { fail?: (call: number) => boolean; totals?: boolean; shortPageAt?: number } = {}
) {
  const calls: { ObjectID: string; StartingIndex: number; RequestedCount: number }[] = [];
  const client = {
    async callAction(_service: string, _action: string, args: CommandArgs) {
      calls.push({ ObjectID: args.ObjectID, StartingIndex: args.StartingIndex, RequestedCount: args.RequestedCount });
      if (options.fail?.(calls.length)) throw new Error(`Browse ${calls.length} failed`);
      const all = children[args.ObjectID] ?? [];
      let page = all.slice(args.StartingIndex, args.StartingIndex + args.RequestedCount);
      if (options.shortPageAt !== undefined && args.StartingIndex >= options.shortPageAt) page = [];
      const didl = page
        .map((n) =>
          n.kind === 'container'
            ? `<container id="${n.id}" parentID="${args.ObjectID}"><dc:title>${escapeXml(n.title)}</dc:title><upnp:class>${n.cls}</upnp:class></container>`
            : `<item id="${n.id}" parentID="${args.ObjectID}"><dc:title>${escapeXml(n.title)}</dc:title><upnp:class>${n.cls}</upnp:class><res size="10" duration="0:00:01.000">http://s:8200/MediaItems/${n.id}.flac</res></item>`
        )
        .join('');
      return {
        Result: `<DIDL-Lite xmlns:dc="d" xmlns:upnp="u">${didl}</DIDL-Lite>`,
        NumberReturned: String(page.length),
        TotalMatches: options.totals === false ? '' : String(all.length),
        UpdateID: '0'
      };
    }
  } as unknown as UpnpDeviceClient;
  return { directory: createContentDirectoryClient({ deviceClient: client, libraryId: 'uuid:lib' }), calls };
}

const containers = (prefix: string, n: number, cls = ALBUM): Node[] =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, kind: 'container', cls, title: `${prefix}${i}` }));
const items = (prefix: string, n: number, cls = TRACK): Node[] =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefix}${i}`, kind: 'item', cls, title: `${prefix}${i}` }));

async function all<T>(walk: AsyncIterable<T>): Promise<T[]> {
  const out: T[] = [];
  for await (const entry of walk) out.push(entry);
  return out;
}

describe('paged folder walk', () => {
  test.each([
    [
      2050,
      [
        0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800, 1900,
        2000, 2100
      ].slice(0, 21)
    ],
    [80, [0]],
    [100, [0]],
    [0, [0]]
  ])('%i containers are all listed, reading pages of 100 to the total', async (count, offsets) => {
    const { directory, calls } = tree({ A: containers('c', count) });
    const folders = await all(directory.iterateFolders({ objectId: 'A', maxLevel: 1 }));
    expect(folders.map((f) => f.id)).toEqual(containers('c', count).map((c) => c.id));
    expect(calls.map((c) => c.StartingIndex)).toEqual(offsets);
    expect(new Set(calls.map((c) => c.RequestedCount))).toEqual(new Set([100]));
    expect(folders[0] ?? { level: 1 }).toMatchObject({ level: 1 });
  });

  test('levels count from the start; the class filter picks containers while the walk descends', async () => {
    const { directory } = tree({
      root: [{ id: 'f', kind: 'container', cls: 'object.container.storageFolder', title: 'F' }],
      f: containers('a', 2)
    });
    const folders = await all(directory.iterateFolders({ objectId: 'root', folderClass: ALBUM }));
    expect(folders).toEqual([
      { id: 'a0', title: 'a0', class: ALBUM, parentID: 'f', level: 2 },
      { id: 'a1', title: 'a1', class: ALBUM, parentID: 'f', level: 2 }
    ]);
    expect(await all(directory.iterateFolders({ objectId: 'root', maxLevel: 1 }))).toEqual([
      { id: 'f', title: 'F', class: 'object.container.storageFolder', level: 1 }
    ]);
  });

  test('a page that fails is asked again once and the listing stays complete', async () => {
    const { directory, calls } = tree({ A: containers('c', 250) }, { fail: (call) => call === 2 });
    const folders = await all(directory.iterateFolders({ objectId: 'A', maxLevel: 1 }));
    expect(folders).toHaveLength(250);
    expect(calls.map((c) => c.StartingIndex)).toEqual([0, 100, 100, 200]);
  });

  test('a page that fails twice fails the walk instead of leaving a hole', async () => {
    const { directory, calls } = tree({ A: containers('c', 250) }, { fail: (call) => call === 2 || call === 3 });
    await expect(all(directory.iterateFolders({ objectId: 'A', maxLevel: 1 }))).rejects.toThrow('Browse 3 failed');
    expect(calls).toHaveLength(3);
  });

  test('an empty page before the total fails the walk', async () => {
    const { directory } = tree({ A: containers('c', 250) }, { shortPageAt: 200 });
    await expect(all(directory.iterateFolders({ objectId: 'A', maxLevel: 1 }))).rejects.toThrow(
      /no children of A at 200 of 250/
    );
  });

  test('without a total the walk goes on while pages come back full', async () => {
    const { directory, calls } = tree({ A: containers('c', 200) }, { totals: false });
    expect(await all(directory.iterateFolders({ objectId: 'A', maxLevel: 1 }))).toHaveLength(200);
    expect(calls.map((c) => c.StartingIndex)).toEqual([0, 100, 200]);
  });
});

describe('full walk', () => {
  test('an album of 250 tracks is read in pages of 200, every track in order', async () => {
    const { directory, calls } = tree({ album: items('t', 250) });
    const tracks = await all(directory.iterate({ objectId: 'album' }));
    expect(tracks.map((t) => t.id)).toEqual(items('t', 250).map((t) => t.id));
    expect(calls.map((c) => [c.StartingIndex, c.RequestedCount])).toEqual([
      [0, 200],
      [200, 200]
    ]);
    expect(tracks[0]).toEqual({
      id: 't0',
      parentID: 'album',
      class: TRACK,
      title: 't0',
      href: 'http://s:8200/MediaItems/t0.flac',
      size: 10,
      duration: '0:00:01.000',
      parent: {},
      libraryId: 'uuid:lib'
    });
  });

  test('depth first: items of a container, then each child container and what lies below it', async () => {
    const { directory } = tree({
      album: [...items('x', 1), ...containers('cd', 2, 'object.container.storageFolder')],
      cd0: items('a', 2),
      cd1: items('b', 1)
    });
    const walk = await all(directory.iterate({ objectId: 'album' }));
    expect(walk.map((e) => ('level' in e ? `[${e.id}@${e.level}]` : e.id))).toEqual([
      'x0',
      '[cd0@0]',
      'a0',
      'a1',
      '[cd1@0]',
      'b0'
    ]);
    const inDisc = walk.find((e) => e.id === 'a0')!;
    expect(inDisc).toMatchObject({ parent: { id: 'cd0', level: 0 } });
  });

  test('with a class filter only containers of that class and the items directly in them come out', async () => {
    const { directory } = tree({
      root: [...items('loose', 1), ...containers('f', 1, 'object.container.storageFolder')],
      f0: [...items('deep', 1), ...containers('al', 1)],
      al0: items('t', 2)
    });
    const walk = await all(directory.iterate({ objectId: 'root', folderClass: ALBUM }));
    expect(walk.map((e) => e.id)).toEqual(['al0', 't0', 't1']);
  });

  test('a failure anywhere ends the walk with it', async () => {
    const { directory } = tree(
      { album: containers('cd', 2, 'object.container.storageFolder'), cd0: items('a', 1), cd1: items('b', 1) },
      { fail: (call) => call >= 3 }
    );
    await expect(all(directory.iterate({ objectId: 'album' }))).rejects.toThrow(/Browse \d failed/);
  });
});

describe('search and browse', () => {
  test.each([
    ['Blue', '"Blue"'],
    ['say "hi"', '"say \\"hi\\""'],
    ['back\\slash', '"back\\\\slash"']
  ])('%s goes into the criteria as %s', (text, quoted) => {
    expect(searchString(text)).toBe(quoted);
  });

  test('a failed search answers an empty result; a browse goes on past a failing branch', async () => {
    const { directory } = tree(
      { '0': [...containers('a', 2), ...items('t', 1)], a0: items('x', 2), a1: items('y', 3) },
      // the search (call 1) and the browse of a0 (call 3) fail
      { fail: (call) => call === 1 || call === 3 }
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await directory.search('0', 'x')).toEqual({ folders: [], items: [] });
    const seen: string[] = [];
    await directory.browse({ addItems: (found) => void seen.push(...found.map((item) => item.id!)) });
    expect(seen.sort()).toEqual(['t0', 'y0', 'y1', 'y2']);
    expect(warn.mock.calls.map(([first]) => first)).toContain('Error browsing object ID');
    warn.mockRestore();
  });
});
