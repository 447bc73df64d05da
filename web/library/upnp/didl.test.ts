import { describe, expect, test } from 'vitest';
import { didlParser, parseBrowseResult, toDidlItem } from './didl';
import { readSoapAnswer } from './soap';
import { answer, recorded } from '$testing/recordedServer';

const OUTPUTS = ['Result', 'NumberReturned', 'TotalMatches', 'UpdateID'];
const browse = (name: string) => parseBrowseResult(readSoapAnswer(answer(name).body, 200, 'Browse', OUTPUTS));
const base = recorded.server.base;

describe('Browse results recorded from MiniDLNA', () => {
  test('the music tree: containers only, ids as text, the Album folder among them', () => {
    const { folders, items } = browse('browse music');
    expect(items).toEqual([]);
    expect(folders.map((f) => f.title)).toContain('Album');
    for (const folder of folders) {
      expect(folder).toEqual({
        id: expect.stringMatching(/^1\$/),
        parentID: '1',
        title: expect.any(String),
        class: 'object.container.storageFolder'
      });
    }
  });

  test('the album folder lists the albums; the album titled 007 stays the text 007', () => {
    const { folders } = browse('browse album folder');
    expect(folders.map((f) => f.title).sort()).toEqual(['007', 'First Light', 'Two Discs']);
    expect(new Set(folders.map((f) => f.class))).toEqual(new Set(['object.container.album.musicAlbum']));
  });

  test('an album: items with titles decoded once, number-like texts kept, the resource with its attributes', () => {
    const albums = browse('browse album folder').folders;
    const byTitle = (title: string) => browse(`browse album ${albums.find((f) => f.title === title)!.id}`);
    const first = byTitle('First Light');
    expect(first.folders).toEqual([]);
    expect(first.items.map((i) => i.title)).toEqual(['Dawn & Dusk', '<Intro>', 'Café "Noir"']);
    const [track] = byTitle('007').items;
    expect(track).toMatchObject({
      title: '1999',
      album: '007',
      artist: 'Numbers',
      class: 'object.item.audioItem.musicTrack'
    });
    expect(track.res).toMatchObject({
      '#text': expect.stringMatching(new RegExp(`^${base}/MediaItems/\\d+\\.mp3$`)),
      '@_size': expect.any(String),
      '@_duration': expect.stringMatching(/^0:00:00\.\d+$/)
    });
    expect(typeof track.id).toBe('string');
  });
});

describe('DIDL-Lite reading', () => {
  const didl = (inner: string) => ({ Result: `<DIDL-Lite xmlns:dc="d" xmlns:upnp="u">${inner}</DIDL-Lite>` });

  test.each([
    ['one item gives a list of one', '<item id="5" parentID="0"><dc:title>x</dc:title></item>', 0, 1],
    ['no containers gives an empty folder list', '', 0, 0],
    ['two containers', '<container id="0" parentID="-1"/><container id="2" parentID="0"/>', 2, 0]
  ])('%s', (_name, inner, folders, items) => {
    const result = parseBrowseResult(didl(inner));
    expect([result.folders.length, result.items.length]).toEqual([folders, items]);
  });

  test('an item with two resources keeps both; a resource without attributes is its text', () => {
    const { items } = parseBrowseResult(
      didl('<item id="1"><res a="1">http://a</res><res>http://b</res></item><item id="2"><res>http://c</res></item>')
    );
    expect(items[0].res).toEqual([{ '#text': 'http://a', '@_a': '1' }, 'http://b']);
    expect(items[1].res).toBe('http://c');
  });

  test('numeric character references in titles are decoded; ids written as numbers stay text', () => {
    const { folders, items } = parseBrowseResult(
      didl(
        '<container id="0" parentID="00"><dc:title>Caf&#233; &#x263A;</dc:title></container><item id="007"><dc:title> 1999 </dc:title><upnp:class></upnp:class></item>'
      )
    );
    expect(folders[0]).toEqual({ id: '0', parentID: '00', title: 'Café ☺', class: undefined });
    expect(items[0]).toMatchObject({ id: '007', title: '1999', class: '' });
  });

  test('an attribute without a value is dropped', () => {
    expect(didlParser.parse('<DIDL-Lite><item id="1" restricted><dc:title>t</dc:title></item></DIDL-Lite>')).toEqual({
      'DIDL-Lite': { item: { '@_id': '1', 'dc:title': 't' } }
    });
  });

  test('toDidlItem reads one parsed item', () => {
    const node = {
      '@_id': 3,
      '@_parentID': '1',
      'dc:title': 'T',
      'upnp:class': 'c',
      'upnp:artist': 'A',
      'upnp:album': 'B',
      res: 'http://x'
    };
    expect(toDidlItem(node)).toEqual({
      id: '3',
      parentID: '1',
      title: 'T',
      class: 'c',
      artist: 'A',
      album: 'B',
      res: 'http://x'
    });
  });

  test.each([
    ['an empty Result', { Result: '' }, /no DIDL-Lite/],
    ['a document of another root', { Result: '<Other/>' }, /no DIDL-Lite/],
    [
      'a DOCTYPE with an entity of its own',
      { Result: '<!DOCTYPE DIDL-Lite [<!ENTITY e "x">]><DIDL-Lite>&e;</DIDL-Lite>' },
      /document type/
    ]
  ])('refuses %s', (_name, outputs, message) => {
    expect(() => parseBrowseResult(outputs)).toThrow(message);
  });
});
