import { describe, expect, it } from 'vitest';
import { upnpError } from '$library/upnp/errors';
import type { UpnpDeviceClient } from '$library/upnp/deviceClient';
import { AV_TRANSPORT_ERRORS, avTransportError } from './avTransportErrors';
import { buildTrackDidl, DEFAULT_LOAD_OPTIONS } from './didl';
import { createMediaRendererClient } from './mediaRenderer';

type Call = [string, string, Record<string, unknown>];

/** A device client that records the actions and answers each from `answers` (a value or an error). */
function device(answers: Record<string, Record<string, string> | Error> = {}, actions = ['SetNextAVTransportURI']) {
  const calls: Call[] = [];
  const client = {
    deviceDescription: {},
    serviceDescriptions: {},
    getDeviceDescription: async () => ({}),
    getServiceDescription: async () => ({ actions: Object.fromEntries(actions.map((a) => [a, {}])) }),
    async callAction(serviceId: string, action: string, args: Record<string, unknown> = {}) {
      calls.push([serviceId.split(':').pop()!, action, args]);
      const answer = answers[action];
      if (answer instanceof Error) throw answer;
      return answer ?? {};
    }
  } as unknown as UpnpDeviceClient;
  return { client, calls, names: () => calls.map(([, action]) => action) };
}

const fault = (errorCode: number) => upnpError('EUPNP', 'renderer text', { errorCode, httpCode: 500 });
const track = { title: 'Dawn', artist: 'Aurora' };
const loadOptions = { ...DEFAULT_LOAD_OPTIONS, contentType: 'audio/mpeg', player: 'Korvel-UPnP' };

describe('AV transport errors', () => {
  it.each([
    [501, 'AVTransportError: 501 - Action Failed - ', 'AVT_501'],
    [715, 'AVTransportError: 715 - Content "BUSY" - ', 'AVT_715'],
    [
      716,
      'AVTransportError: 716 - Resource not found - The resource to be played cannot be found in the network.',
      'AVT_716'
    ],
    [737, 'AVTransportError: 737 - No DNS Server - The DNS Server is not available (HTTP error 503).', 'AVT_737'],
    [800, 'AVTransportError: 800 - Unknown error - No description available', 'AVT_800']
  ])('code %s', (code, message, name) => {
    const error = avTransportError(code);
    expect(error.message.startsWith(message)).toBe(true);
    expect(error.code).toBe(name);
  });

  it('has a message and a description for every standard code', () => {
    const codes = Object.keys(AV_TRANSPORT_ERRORS).map(Number);
    expect(codes).toEqual([401, 402, 404, 501, ...Array.from({ length: 18 }, (_, i) => 701 + i), 737, 738, 739]);
    for (const { message, description } of Object.values(AV_TRANSPORT_ERRORS)) {
      expect(message).not.toBe('');
      expect(description).not.toBe('');
    }
  });

  it.each([
    ['an AVTransport fault', 'Play', fault(718), 'AVTransportError: 718 - Invalid InstanceID', 'AVT_718'],
    ['a fault without a code', 'Play', fault(0), 'EUPNP: renderer text', 'EUPNP'],
    ['a RenderingControl fault', 'SetVolume', fault(501), 'EUPNP: renderer text', 'EUPNP'],
    [
      'a missing action',
      'Stop',
      upnpError('ENOACTION', 'Action Stop not implemented by service'),
      'ENOACTION',
      'ENOACTION'
    ]
  ])('%s reaches the caller as %s', async (_case, action, error, message, code) => {
    const renderer = createMediaRendererClient(device({ [action]: error }).client);
    const run = action === 'SetVolume' ? renderer.setVolume(5) : action === 'Stop' ? renderer.stop() : renderer.play();
    await expect(run).rejects.toThrow(message);
    await expect(run).rejects.toMatchObject({ code });
  });
});

describe('MediaRenderer actions', () => {
  it('sends each action with its arguments in order, InstanceID first', async () => {
    const d = device({ GetVolume: { CurrentVolume: '42' } });
    const renderer = createMediaRendererClient(d.client);
    await renderer.seek(3725);
    await renderer.play();
    await renderer.setVolume(30);
    expect(await renderer.getVolume()).toEqual({ volume: 42 });
    expect(d.calls.map(([service, action, args]) => [service, action, Object.entries(args)])).toEqual([
      [
        'AVTransport',
        'Seek',
        [
          ['InstanceID', 0],
          ['Unit', 'REL_TIME'],
          ['Target', '01:02:05']
        ]
      ],
      [
        'AVTransport',
        'Play',
        [
          ['InstanceID', 0],
          ['Speed', 1]
        ]
      ],
      [
        'RenderingControl',
        'SetVolume',
        [
          ['InstanceID', 0],
          ['Channel', 'Master'],
          ['DesiredVolume', 30]
        ]
      ],
      [
        'RenderingControl',
        'GetVolume',
        [
          ['InstanceID', 0],
          ['Channel', 'Master']
        ]
      ]
    ]);
  });

  it('loads a track with its document and plays it when asked', async () => {
    const d = device();
    await createMediaRendererClient(d.client).load('http://h/1.mp3', track, { ...loadOptions, autoplay: true });
    expect(d.calls[0][2]).toEqual({
      InstanceID: 0,
      CurrentURI: 'http://h/1.mp3',
      CurrentURIMetaData: buildTrackDidl('http://h/1.mp3', track, loadOptions)
    });
    expect(d.names()).toEqual(['SetAVTransportURI', 'Play']);
  });

  it('with a device client that chains, Play goes with the load in one call; a fault maps as any', async () => {
    const d = device();
    const chained: [string, string, Record<string, unknown>][] = [];
    const refusal: { error?: Error } = {};
    const client = {
      ...d.client,
      async callActionThen(
        serviceId: string,
        first: { action: string; args: Record<string, unknown> },
        second: { action: string; args: Record<string, unknown> }
      ) {
        chained.push([serviceId.split(':').pop()!, first.action, first.args], ['', second.action, second.args]);
        if (refusal.error) throw refusal.error;
        return [{}, {}];
      }
    } as UpnpDeviceClient;
    const renderer = createMediaRendererClient(client);
    await renderer.load('http://h/1.mp3', track, { ...loadOptions, autoplay: true });
    expect(chained).toEqual([
      [
        'AVTransport',
        'SetAVTransportURI',
        {
          InstanceID: 0,
          CurrentURI: 'http://h/1.mp3',
          CurrentURIMetaData: buildTrackDidl('http://h/1.mp3', track, loadOptions)
        }
      ],
      ['', 'Play', { InstanceID: 0, Speed: 1 }]
    ]);
    expect(d.names()).toEqual([]);
    // without autoplay only the load goes, alone
    await renderer.load('http://h/1.mp3', track, loadOptions);
    expect(d.names()).toEqual(['SetAVTransportURI']);
    refusal.error = fault(716);
    await expect(renderer.load('http://h/1.mp3', track, { ...loadOptions, autoplay: true })).rejects.toMatchObject({
      code: 'AVT_716'
    });
  });

  it('loads the next track as the current one when the renderer answers Action Failed', async () => {
    const d = device({ SetNextAVTransportURI: fault(501) });
    await createMediaRendererClient(d.client).loadNext('http://h/2.mp3', track, { ...loadOptions, autoplay: true });
    expect(d.names()).toEqual(['SetNextAVTransportURI', 'SetAVTransportURI', 'Play']);
    expect(d.calls[1][2].CurrentURIMetaData).toBe(d.calls[0][2].NextURIMetaData);
  });

  it('sends nothing more after another refusal of the next track', async () => {
    const d = device({ SetNextAVTransportURI: fault(701) });
    const run = createMediaRendererClient(d.client).loadNext('http://h/2.mp3', track, loadOptions);
    await expect(run).rejects.toThrow(/^AVTransportError: 701 - Transition not available - The immediate/);
    await expect(run).rejects.toMatchObject({ code: 'AVT_701' });
    expect(d.names()).toEqual(['SetNextAVTransportURI']);
  });

  it('refuses a track without an address or content type before any action', async () => {
    const d = device();
    const renderer = createMediaRendererClient(d.client);
    await expect(renderer.load('', track, loadOptions)).rejects.toThrow('Missing track href.');
    await expect(renderer.loadNext('http://h/1', track, { contentType: '' })).rejects.toThrow(
      'Missing track contentType.'
    );
    expect(d.calls).toEqual([]);
  });

  it('reads the media information, leaving out a next track the renderer does not implement', async () => {
    const current = buildTrackDidl('http://h/1.mp3', track, { ...loadOptions, device: 'linux-abcde' });
    const renderer = createMediaRendererClient(
      device({
        GetMediaInfo: {
          CurrentURI: 'http://h/1.mp3',
          CurrentURIMetaData: current,
          NextURI: '',
          NextURIMetaData: 'NOT_IMPLEMENTED',
          MediaDuration: '0:01:05'
        }
      }).client
    );
    const info = await renderer.getMediaInfo();
    expect(info).toMatchObject({ CurrentURI: 'http://h/1.mp3', MediaDuration: '0:01:05', NextURI: '' });
    expect(info.current).toMatchObject({ href: 'http://h/1.mp3', title: 'Dawn', device: 'linux-abcde' });
    expect(info).not.toHaveProperty('next');
    expect(await renderer.getPlaylist()).toHaveLength(1);
    expect(await renderer.getDuration()).toBe(65);
  });

  it('fails to read media information whose current metadata is no document', async () => {
    const renderer = createMediaRendererClient(
      device({ GetMediaInfo: { CurrentURIMetaData: 'NOT_IMPLEMENTED' } }).client
    );
    await expect(renderer.getPlaylist()).rejects.toThrow(/no DIDL-Lite item/);
  });

  it('splits the protocol list into entries', async () => {
    const renderer = createMediaRendererClient(
      device({
        GetProtocolInfo: { Source: '', Sink: 'http-get:*:audio/flac:*,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3:x' }
      }).client
    );
    expect(await renderer.getSupportedProtocols()).toEqual([
      { protocol: 'http-get', network: '*', contentFormat: 'audio/flac', additionalInfo: '*' },
      { protocol: 'http-get', network: '*', contentFormat: 'audio/mpeg', additionalInfo: 'DLNA.ORG_PN=MP3' }
    ]);
  });
});
