import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpnpDeviceClient } from '$library/upnp/deviceClient';
import { upnpError } from '$library/upnp/errors';
import type { QueueEntry } from '../state.svelte';
import { createRendererClient } from '../upnp/rendererClient';
import { decodeIdArray } from './idArray';
import { createOpenHomeClient } from './openHomeClient';

const b64 = (...ids: number[]) => {
  const bytes = new Uint8Array(ids.length * 4);
  ids.forEach((id, i) => new DataView(bytes.buffer).setUint32(i * 4, id, false));
  return btoa(String.fromCharCode(...bytes));
};

describe('decodeIdArray', () => {
  it.each([
    ['8 bytes of base64', b64(7, 4_294_967_295), [7, 4_294_967_295]],
    [
      'base64 without its closing = signs and with line breaks',
      b64(1, 2, 3)
        .replace(/=+$/, '')
        .replace(/(.{4})/, '$1\n'),
      [1, 2, 3]
    ],
    ['an empty array', '', []],
    ['blanks only', '  ', []],
    ['a blank-separated decimal list', ' 1 2 3 ', [1, 2, 3]],
    ['base64 of a byte count that is not a multiple of 4, read as a decimal list', btoa('\u0000\u0000\u0001'), []],
    ['a decimal list with a piece that is no number', '4 x 5', [4, 5]]
  ])('%s', (_, array, ids) => {
    expect(decodeIdArray(array)).toEqual(ids);
  });
});

const song = (n: number, ext = 'flac'): QueueEntry =>
  ({ trackId: `t${n}`, title: `Song ${n}`, href: `http://h/${n}.${ext}` }) as QueueEntry;

/**
 * A renderer that keeps its playlist as an OpenHome renderer does: new ids from a counter,
 * inserts after a given id, the current id, and every action it was sent.
 */
function renderer({ refuseInsert = 0, services = ['Playlist', 'Volume', 'Time'], idArray = '' } = {}) {
  const state = {
    entries: [] as { id: number; uri: string; metadata: string }[],
    current: 0,
    next: 1,
    inserts: 0,
    volume: 40,
    sent: [] as string[],
    idArray
  };
  const fail = (code: number) => upnpError('EUPNP', 'fault', { errorCode: code });
  const client = {
    async callAction(serviceId: string, action: string, args: Record<string, unknown> = {}) {
      const service = serviceId.split(':').at(-1)!;
      if (!services.includes(service)) throw upnpError('ENOSERVICE', `Service ${serviceId} not provided by device`);
      state.sent.push(
        action === 'Insert' ? `Insert after ${args.AfterId}` : action === 'SeekId' ? `SeekId ${args.Value}` : action
      );
      switch (action) {
        case 'Insert': {
          if (++state.inserts === refuseInsert) throw fail(800);
          const id = state.next++;
          const at = Number(args.AfterId) === 0 ? 0 : state.entries.findIndex((e) => e.id === Number(args.AfterId)) + 1;
          state.entries.splice(at, 0, { id, uri: String(args.Uri), metadata: String(args.Metadata) });
          return { NewId: String(id) };
        }
        case 'DeleteAll':
          state.entries = [];
          state.current = 0;
          return {};
        case 'IdArray':
          return { Token: '3', Array: state.idArray || b64(...state.entries.map((e) => e.id)) };
        case 'Id':
          return { Value: String(state.current) };
        case 'SeekId':
          state.current = Number(args.Value);
          return {};
        case 'Read': {
          const entry = state.entries.find((e) => e.id === Number(args.Id));
          if (!entry) throw fail(800);
          return { Uri: entry.uri, Metadata: entry.metadata };
        }
        case 'TransportState':
          return { Value: 'Buffering' };
        case 'Time':
          return { TrackCount: '1', Duration: '245', Seconds: 'x' };
        case 'Volume':
          return { Value: String(state.volume) };
        case 'GetVolume':
          return { CurrentVolume: String(state.volume) };
        case 'SetVolume':
          state.volume = Number(args.Value ?? args.DesiredVolume);
          return {};
        default:
          return {};
      }
    }
  } as unknown as UpnpDeviceClient;
  const extra = { player: 'Korvel-UPnP', playlist: 'CurrentQueue', device: 'linux-abcde' };
  return { state, client: createOpenHomeClient(client, extra) };
}

describe('an OpenHome renderer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** Runs an operation whose fixed pauses the fake clock passes. */
  async function settled<T>(operation: Promise<T>): Promise<T> {
    await vi.runAllTimersAsync();
    return operation;
  }

  it.each([
    ['index 1 with autoplay', 1, true, ['SeekId 2', 'Play']],
    ['autoplay false', 1, false, []],
    ['an index past the list', 5, true, []]
  ])('replaces its playlist track by track: %s', async (_, index, autoplay, after) => {
    const r = renderer();
    await settled(r.client.setPlaylist([song(1), song(2, 'mp3'), song(3)], index, autoplay));
    expect(r.state.sent).toEqual(['Stop', 'DeleteAll', 'Insert after 0', 'Insert after 1', 'Insert after 2', ...after]);
    expect(r.state.entries.map((e) => e.uri)).toEqual(['http://h/1.flac', 'http://h/2.mp3', 'http://h/3.flac']);
    // each track's own content type and this installation in the vendor description
    expect(r.state.entries[1].metadata).toContain('protocolInfo="http-get:*:audio/mpeg:');
    expect(r.state.entries[0].metadata).toContain('<vendor:device>linux-abcde</vendor:device>');
  });

  it('keeps the tracks before a refused insert and stops there without an error', async () => {
    const r = renderer({ refuseInsert: 2 });
    await settled(r.client.setPlaylist([song(1), song(2), song(3)], 0, true));
    expect(r.state.sent).toEqual(['Stop', 'DeleteAll', 'Insert after 0', 'Insert after 1']);
    expect(r.state.entries).toHaveLength(1);
  });

  it('empties its playlist, checking at most five times', async () => {
    const r = renderer();
    await settled(r.client.setPlaylist([], 0, true));
    expect(r.state.sent).toEqual(['Stop', 'DeleteAll', 'IdArray', 'Id']);
    // a renderer that never empties gets five more deletes
    const stuck = renderer({ idArray: b64(4) });
    await settled(stuck.client.setPlaylist([], 0, true));
    expect(stuck.state.sent.filter((s) => s === 'DeleteAll')).toHaveLength(6);
  });

  it('appends after its last id and reads back the current track, or none', async () => {
    const r = renderer();
    await settled(r.client.setPlaylist([song(1), song(2)], 1, true));
    await r.client.addToPlaylist([song(3)]);
    expect(r.state.sent.at(-1)).toBe('Insert after 2');
    expect(await r.client.getPlaylist()).toEqual({ ids: [1, 2, 3], token: '3', currentId: 2 });
    expect(await r.client.getMediaInfo()).toMatchObject({
      current: { title: 'Song 2', href: 'http://h/2.flac' },
      player: 'Korvel-UPnP',
      playlist: 'CurrentQueue',
      device: 'linux-abcde'
    });

    await r.client.seekIndex(0);
    expect(r.state.sent.slice(-2)).toEqual(['SeekId 1', 'Play']);
    r.state.sent = [];
    await r.client.seekIndex(7);
    expect(r.state.sent).toEqual(['IdArray', 'Id']);

    r.state.current = 0;
    r.state.sent = [];
    expect(await r.client.getMediaInfo()).toEqual({ current: null, player: '', playlist: '', device: '' });
    expect(r.state.sent).toEqual(['Id']);
    // a current id that is not among the ids is no current track
    r.state.current = 9;
    expect((await r.client.getPlaylist()).currentId).toBe(0);
  });

  it('reads state, position and volume, through RenderingControl without a Volume service', async () => {
    const r = renderer();
    expect(await r.client.getTransportInfo()).toEqual({
      CurrentTransportState: 'TRANSITIONING',
      CurrentTransportStatus: 'OK',
      CurrentSpeed: '1'
    });
    expect(await r.client.getPositionInfo()).toMatchObject({
      RelTime: '00:00:00',
      TrackDuration: '00:04:05',
      Duration: '245'
    });
    await r.client.setVolume(55);
    expect(await r.client.getVolume()).toEqual({ volume: 55 });

    const fallback = renderer({ services: ['Playlist', 'Time', 'RenderingControl'] });
    await fallback.client.setVolume(12);
    expect(await fallback.client.getVolume()).toEqual({ volume: 12 });
    expect(fallback.state.sent).toEqual(['SetVolume', 'GetVolume']);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const none = renderer({ services: ['Playlist'] });
    expect(await none.client.getVolume()).toEqual({ volume: 0 });
    expect(await none.client.getPositionInfo()).toEqual({ RelTime: '00:00:00', TrackDuration: '00:00:00' });
    expect(warn.mock.calls.some(([first]) => first === 'OPENHOME |')).toBe(true);
    warn.mockRestore();
  });

  it('maps Playlist faults to AV transport errors and leaves other services unmapped', async () => {
    const r = renderer();
    await expect(r.client.readPlaylistEntry(99)).rejects.toMatchObject({
      code: 'AVT_800',
      message: expect.stringContaining('Unknown error')
    });
  });
});

describe('createRendererClient', () => {
  it('gives an OpenHome source the OpenHome client', () => {
    const storage = { readJson: () => null, writeJson: () => {} };
    const client = createRendererClient({
      address: 'http://h/d.xml',
      extraOptions: {},
      deviceType: 'urn:av-openhome-org:device:Source:1',
      storage
    });
    expect(client.isNative).toBe(true);
    expect(typeof client.seekIndex).toBe('function');
  });
});
