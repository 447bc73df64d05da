import { describe, expect, it } from 'vitest';
import type { UpnpDeviceClient } from '$library/upnp/deviceClient';
import { STORED_QUEUE, type JsonStorage } from '../facade/commandSet';
import { contentTypeOf } from './contentType';
import { createMediaRendererClient } from './mediaRenderer';
import { createRendererClient, queueBackedClient } from './rendererClient';

const song = (n: number, ext = 'flac') => ({ trackId: `t${n}`, title: `Song ${n}`, href: `http://h/${n}.${ext}` });
const QUEUE = [song(1), song(2, 'mp3'), song(3)];

/** A renderer that keeps what it was loaded with, as a MediaRenderer does. */
function renderer({ offersNext = true } = {}) {
  const state = { CurrentURI: '', NextURI: '', sent: [] as string[], meta: {} as Record<string, string> };
  const client = {
    getServiceDescription: async () => ({ actions: offersNext ? { SetNextAVTransportURI: {} } : {} }),
    async callAction(_service: string, action: string, args: Record<string, string> = {}) {
      state.sent.push(
        action === 'SetAVTransportURI'
          ? `load ${args.CurrentURI}`
          : action === 'SetNextAVTransportURI'
            ? `next ${args.NextURI}`
            : action
      );
      if (action === 'SetAVTransportURI')
        [state.CurrentURI, state.NextURI, state.meta.current] = [args.CurrentURI, '', args.CurrentURIMetaData];
      if (action === 'SetNextAVTransportURI') [state.NextURI, state.meta.next] = [args.NextURI, args.NextURIMetaData];
      if (action === 'GetMediaInfo')
        return { CurrentURI: state.CurrentURI, NextURI: state.NextURI, CurrentURIMetaData: '', NextURIMetaData: '' };
      return {};
    }
  } as unknown as UpnpDeviceClient;
  /** The renderer's own move to its next track at the end of the current one. */
  const advance = () => {
    [state.CurrentURI, state.NextURI] = [state.NextURI, ''];
  };
  return { state, advance, client: createMediaRendererClient(client) };
}

function storage(queue: unknown[] = QUEUE): JsonStorage {
  const values: Record<string, unknown> = { [STORED_QUEUE]: queue };
  return { readJson: (name) => values[name] ?? null, writeJson: (name, value) => void (values[name] = value) };
}

const extra = { player: 'Korvel-UPnP', playlist: 'CurrentQueue', device: 'linux-abcde' };

describe('a MediaRenderer over the stored queue', () => {
  it('plays the entry at the index, hands over the one after it, and follows the renderer from track to track', async () => {
    const r = renderer();
    const client = queueBackedClient(r.client, extra, storage());
    await client.setPlaylist!(QUEUE, 1, true);
    expect(r.state.sent).toEqual(['load http://h/2.mp3', 'Play', 'next http://h/3.flac']);
    expect(r.state.meta.current).toContain('protocolInfo="http-get:*:audio/mpeg:');
    expect(r.state.meta.next).toContain('protocolInfo="http-get:*:audio/flac:');
    expect(r.state.meta.current).toContain('<vendor:device>linux-abcde</vendor:device>');
    expect(await client.getPlaylist()).toEqual({ ids: ['t1', 't2', 't3'], currentId: 't2', index: 1 });

    r.advance();
    expect(await client.getPlaylist()).toMatchObject({ currentId: 't3', index: 2 });
    // the last entry has no follower: nothing more is handed over
    expect(r.state.sent.filter((s) => s.startsWith('next'))).toEqual(['next http://h/3.flac']);
  });

  it('hands the follower over after the renderer moved on by itself', async () => {
    const r = renderer();
    const client = queueBackedClient(r.client, extra, storage([...QUEUE, song(4)]));
    await client.setPlaylist!([...QUEUE, song(4)], 0, true);
    r.advance();
    await client.getPlaylist();
    expect(r.state.NextURI).toBe('http://h/3.flac');
  });

  it('loads a queue index with next and previous, and refuses one beyond the queue', async () => {
    const r = renderer();
    const client = queueBackedClient(r.client, extra, storage());
    await client.seekIndex!(2);
    expect(r.state.sent).toEqual(['load http://h/3.flac', 'Play']);
    await expect(client.seekIndex!(3)).rejects.toThrow('Index out of bounds');
  });

  it('loads without play, and stops for an index with no entry', async () => {
    const r = renderer();
    const client = queueBackedClient(r.client, extra, storage());
    await client.setPlaylist!(QUEUE, 0, false);
    await client.setPlaylist!([], 0, true);
    expect(r.state.sent).toEqual(['load http://h/1.flac', 'next http://h/2.mp3', 'Stop']);
  });

  it('hands over nothing to a renderer without a next-track action', async () => {
    const r = renderer({ offersNext: false });
    await queueBackedClient(r.client, extra, storage()).setPlaylist!(QUEUE, 0, true);
    expect(r.state.sent).toEqual(['load http://h/1.flac', 'Play']);
  });

  it('reports an empty playlist while nothing is loaded, and a foreign track as its address', async () => {
    const r = renderer();
    const client = queueBackedClient(r.client, extra, storage());
    expect(await client.getPlaylist()).toEqual({ ids: [], currentId: 0, index: -1 });
    r.state.CurrentURI = 'http://elsewhere/x.flac';
    expect(await client.getPlaylist()).toEqual({
      ids: ['t1', 't2', 't3'],
      currentId: 'http://elsewhere/x.flac',
      index: -1
    });
  });

  it.each([
    ['urn:schemas-upnp-org:device:MediaServer:1', 'Unsupported deviceType: urn:schemas-upnp-org:device:MediaServer:1'],
    ['urn:schemas-upnp-org:device:Printer:1', 'Unsupported deviceType: urn:schemas-upnp-org:device:Printer:1'],
    [undefined, 'Unsupported deviceType: undefined']
  ])('refuses a renderer of type %s', (deviceType, message) => {
    expect(() =>
      createRendererClient({ address: 'http://h/d.xml', extraOptions: {}, deviceType, storage: storage() })
    ).toThrow(message);
  });
});

describe('contentTypeOf', () => {
  it.each([
    [{ href: 'http://192.168.1.5:8200/MediaItems/12.mp3' }, 'audio/mpeg'],
    [{ href: 'http://h:1/secret/smb/lib/Album%20A/01%20Song.OGG' }, 'audio/ogg'],
    [{ href: 'http://h/x?name=a.mp3', sourceRef: 'Album/01.m4a' }, 'audio/mp4'],
    [{ href: 'http://h/MediaItems/7', codec: 'FLAC' }, 'audio/flac'],
    [{ href: 'http://h/a.wv' }, 'audio/x-wavpack'],
    [{ href: 'http://h/a.wav' }, 'audio/wav'],
    [{ href: 'http://h/MediaItems/7' }, 'audio/flac']
  ])('%j is %s', (track, type) => {
    expect(contentTypeOf(track)).toBe(type);
  });
});
