// @vitest-environment happy-dom
import { describe, expect, test } from 'vitest';
import { HttpError, type HttpResponse } from '$shell/http';
import { createUpnpDeviceClient, normaliseServiceId, type UpnpTransport } from './deviceClient';
import type { UpnpError } from './errors';
import { recorded, recordedTransport } from '$testing/recordedServer';

const { base } = recorded.server;
const descriptionUrl = `${base}/rootDesc.xml`;
const CD = 'urn:upnp-org:serviceId:ContentDirectory';
const browseArgs = (ObjectID: string) => ({
  ObjectID,
  BrowseFlag: 'BrowseDirectChildren',
  Filter: '*',
  StartingIndex: 0,
  RequestedCount: 100,
  SortCriteria: ''
});

/** A transport that answers GETs from a table of texts. */
function textTransport(pages: Record<string, unknown>): UpnpTransport & { gets: string[] } {
  const gets: string[] = [];
  return {
    gets,
    async makeUpnpGet({ url }) {
      gets.push(url);
      if (!(url in pages)) throw new Error(`unreachable ${url}`);
      return { data: pages[url], status: 200, headers: {} };
    },
    async makeUpnpPost() {
      throw new Error('no posts here');
    }
  };
}

describe('device client over recorded MiniDLNA answers', () => {
  test('the device description: its fields, icons and services with absolute addresses', async () => {
    const client = createUpnpDeviceClient({ url: descriptionUrl, http: recordedTransport() });
    expect(client.deviceDescription).toEqual({});
    const device = await client.getDeviceDescription();
    expect(device).toMatchObject({
      deviceType: 'urn:schemas-upnp-org:device:MediaServer:1',
      friendlyName: 'Korvel Test Server',
      modelNumber: '1',
      UDN: expect.stringMatching(/^uuid:/)
    });
    expect(device.icons[0]).toEqual({
      mimetype: 'image/png',
      width: '48',
      height: '48',
      depth: '24',
      url: `${base}/icons/sm.png`
    });
    expect(device.services[CD]).toEqual({
      serviceType: 'urn:schemas-upnp-org:service:ContentDirectory:1',
      SCPDURL: `${base}/ContentDir.xml`,
      controlURL: `${base}/ctl/ContentDir`,
      eventSubURL: `${base}/evt/ContentDir`
    });
    expect(client.deviceDescription).toBe(device);
  });

  test('short and full service ids share one cached service description', async () => {
    const transport = recordedTransport();
    const client = createUpnpDeviceClient({ url: descriptionUrl, http: transport });
    const short = await client.getServiceDescription('ContentDirectory');
    expect(await client.getServiceDescription(CD)).toBe(short);
    expect(transport.gets).toEqual([descriptionUrl, `${base}/ContentDir.xml`]);
    expect(Object.keys(client.serviceDescriptions)).toEqual([CD]);
    expect(short.actions.Browse.inputs.map((a) => a.name)).toEqual([
      'ObjectID',
      'BrowseFlag',
      'Filter',
      'StartingIndex',
      'RequestedCount',
      'SortCriteria'
    ]);
    expect(short.actions.Browse.outputs).toContainEqual({
      name: 'TotalMatches',
      relatedStateVariable: 'A_ARG_TYPE_Count'
    });
    expect(short.stateVariables.A_ARG_TYPE_BrowseFlag).toMatchObject({
      dataType: 'string',
      allowedValues: ['BrowseMetadata', 'BrowseDirectChildren']
    });
  });

  test('Browse returns the declared outputs; a fault is EUPNP with the device code and status', async () => {
    const transport = recordedTransport();
    const client = createUpnpDeviceClient({ url: descriptionUrl, http: transport });
    const outputs = await client.callAction('ContentDirectory', 'Browse', browseArgs('1'));
    expect(Object.keys(outputs)).toEqual(['Result', 'NumberReturned', 'TotalMatches', 'UpdateID']);
    expect(transport.posts[0]).toMatchObject({
      url: `${base}/ctl/ContentDir`,
      serviceType: 'urn:schemas-upnp-org:service:ContentDirectory:1',
      actionName: 'Browse'
    });
    const failure: UpnpError = await client
      .callAction('ContentDirectory', 'Browse', browseArgs('no-such-object'))
      .catch((e) => e);
    expect(failure.message).toBe('EUPNP: No such object error');
    expect(failure.extra).toEqual({ errorCode: 701, httpCode: 500 });
  });

  test.each([
    [
      'a service the device lacks',
      'AVTransport',
      'Play',
      'ENOSERVICE',
      'ENOSERVICE: Service urn:upnp-org:serviceId:AVTransport not provided by device'
    ],
    [
      'an action the service does not declare',
      'ContentDirectory',
      'Play',
      'ENOACTION',
      'ENOACTION: Action Play not implemented by service'
    ],
    [
      'a name inherited by every object',
      'ContentDirectory',
      'toString',
      'ENOACTION',
      'ENOACTION: Action toString not implemented by service'
    ]
  ])('%s fails before anything is posted', async (_name, service, action, code, message) => {
    const transport = recordedTransport();
    const failure = await createUpnpDeviceClient({ url: descriptionUrl, http: transport })
      .callAction(service, action, {})
      .catch((e) => e);
    expect([failure.code, failure.message]).toEqual([code, message]);
    expect(transport.posts).toEqual([]);
  });
});

describe('description reading', () => {
  const device = (inner: string) =>
    `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>${inner}</device></root>`;
  const service = (id: string, control: string) =>
    `<service><serviceType>urn:s:${id}:1</serviceType><serviceId>urn:upnp-org:serviceId:${id}</serviceId><SCPDURL>${id}.xml</SCPDURL><controlURL>${control}</controlURL><eventSubURL></eventSubURL></service>`;
  const url = 'http://192.168.9.2:49152/dev/desc.xml';

  test('services of a nested device belong to the root; addresses resolve against the description', async () => {
    const text = device(
      `<deviceType>urn:root:1</deviceType><friendlyName> Living room </friendlyName><serviceList>${service('ConnectionManager', '/ctl/cm')}</serviceList>` +
        `<deviceList><device><deviceType>urn:nested:1</deviceType><modelName>Inner</modelName><serviceList>${service('AVTransport', 'http://192.168.9.2:1400/av')}${service('RenderingControl', 'rc/ctl')}</serviceList></device></deviceList>`
    );
    const client = createUpnpDeviceClient({ url, http: textTransport({ [url]: text }) });
    const description = await client.getDeviceDescription();
    expect(description).toMatchObject({ deviceType: 'urn:root:1', friendlyName: ' Living room ', modelName: 'Inner' });
    expect(Object.keys(description.services)).toEqual([
      'urn:upnp-org:serviceId:ConnectionManager',
      'urn:upnp-org:serviceId:AVTransport',
      'urn:upnp-org:serviceId:RenderingControl'
    ]);
    expect(description.services['urn:upnp-org:serviceId:ConnectionManager'].controlURL).toBe(
      'http://192.168.9.2:49152/ctl/cm'
    );
    expect(description.services['urn:upnp-org:serviceId:AVTransport'].controlURL).toBe('http://192.168.9.2:1400/av');
    expect(description.services['urn:upnp-org:serviceId:RenderingControl']).toMatchObject({
      controlURL: 'http://192.168.9.2:49152/dev/rc/ctl',
      SCPDURL: 'http://192.168.9.2:49152/dev/RenderingControl.xml',
      eventSubURL: url
    });
  });

  test.each([
    ['not well-formed', '<root><device></root>', /not well-formed/],
    ['without a device element', '<root><other/></root>', /no device element/],
    ['with a document type declaration', '<!DOCTYPE root [<!ENTITY x "y">]><root><device/></root>', /document type/],
    ['answered as bytes', new Uint8Array([60]), /not text/]
  ])('a description %s fails and is not kept', async (_name, text, message) => {
    const transport = textTransport({ [url]: text });
    const client = createUpnpDeviceClient({ url, http: transport });
    await expect(client.getDeviceDescription()).rejects.toThrow(message);
    await expect(client.getDeviceDescription()).rejects.toThrow(message);
    expect(transport.gets).toEqual([url, url]);
    expect(client.deviceDescription).toEqual({});
  });

  test('a service description: directions, state variables; one without dataType fails every call', async () => {
    const scpd = (variables: string) =>
      `<scpd><actionList><action><name>Get</name><argumentList>` +
      `<argument><name>A</name><direction>in</direction><relatedStateVariable>V</relatedStateVariable></argument>` +
      `<argument><name>B</name><direction>out</direction></argument><argument><name>C</name></argument>` +
      `</argumentList></action></actionList><serviceStateTable>${variables}</serviceStateTable></scpd>`;
    const good = scpd(
      '<stateVariable sendEvents="no"><name>V</name><dataType>ui4</dataType><defaultValue>0</defaultValue></stateVariable><stateVariable><name>W</name><dataType>string</dataType><allowedValueList><allowedValue>X</allowedValue><allowedValue>Y</allowedValue></allowedValueList></stateVariable>'
    );
    const bad = scpd('<stateVariable><name>V</name></stateVariable>');
    const desc = device(`<serviceList>${service('Good', '/g')}${service('Bad', '/b')}</serviceList>`);
    const transport = textTransport({
      [url]: desc,
      'http://192.168.9.2:49152/dev/Good.xml': good,
      'http://192.168.9.2:49152/dev/Bad.xml': bad
    });
    const client = createUpnpDeviceClient({ url, http: transport });
    expect(await client.getServiceDescription('Good')).toEqual({
      actions: { Get: { inputs: [{ name: 'A', relatedStateVariable: 'V' }], outputs: [{ name: 'B' }, { name: 'C' }] } },
      stateVariables: {
        V: { dataType: 'ui4', sendEvents: 'no', allowedValues: [], defaultValue: '0' },
        W: { dataType: 'string', allowedValues: ['X', 'Y'] }
      }
    });
    await expect(client.callAction('Bad', 'Get', {})).rejects.toThrow(/V has no dataType/);
    await expect(client.callAction('Bad', 'Get', {})).rejects.toThrow(/V has no dataType/);
    expect(transport.gets.filter((u) => u.endsWith('Bad.xml'))).toHaveLength(2);
  });

  test('a service id with a colon is used as given', () => {
    expect(normaliseServiceId('urn:schemas-upnp-org:serviceId:AVTransport')).toBe(
      'urn:schemas-upnp-org:serviceId:AVTransport'
    );
    expect(normaliseServiceId('AVTransport')).toBe('urn:upnp-org:serviceId:AVTransport');
  });
});

describe('two actions in one go', () => {
  const url = 'http://192.168.9.2:49152/dev/desc.xml';
  const description =
    `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device><serviceList>` +
    `<service><serviceType>urn:s:AVTransport:1</serviceType><serviceId>urn:upnp-org:serviceId:AVTransport</serviceId>` +
    `<SCPDURL>avt.xml</SCPDURL><controlURL>/ctl</controlURL><eventSubURL></eventSubURL></service></serviceList></device></root>`;
  const action = (name: string, outputs: string[]) =>
    `<action><name>${name}</name><argumentList><argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>I</relatedStateVariable></argument>` +
    outputs
      .map(
        (o) =>
          `<argument><name>${o}</name><direction>out</direction><relatedStateVariable>I</relatedStateVariable></argument>`
      )
      .join('') +
    `</argumentList></action>`;
  const scpd =
    `<scpd><actionList>${action('SetAVTransportURI', [])}${action('Play', ['Note'])}</actionList>` +
    `<serviceStateTable><stateVariable><name>I</name><dataType>string</dataType></stateVariable></serviceStateTable></scpd>`;
  const envelope = (body: string) =>
    `<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>${body}</s:Body></s:Envelope>`;
  const answer = (name: string, inner = '') => ({
    status: 200,
    headers: {},
    data: envelope(`<u:${name}Response xmlns:u="urn:s:AVTransport:1">${inner}</u:${name}Response>`)
  });
  const fault = {
    status: 500,
    headers: {},
    data: envelope(
      '<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>716</errorCode><errorDescription>no such resource</errorDescription></UPnPError></detail></s:Fault>'
    )
  };

  /** The renderer: each post answered by its action, SetAVTransportURI with `first`; `chains` as the shell does. */
  function renderer(first: HttpResponse, chains: boolean) {
    const posts: { action: string; chained?: string }[] = [];
    const answerFor = (name: string) => (name === 'SetAVTransportURI' ? first : answer(name, '<Note>on</Note>'));
    const transport: UpnpTransport = {
      async makeUpnpGet({ url: page }) {
        return { status: 200, headers: {}, data: page === url ? description : scpd };
      },
      async makeUpnpPost(request) {
        posts.push({ action: request.actionName, chained: chains ? request.then?.actionName : undefined });
        const response = answerFor(request.actionName);
        // the shell sends the follow-up only after a 2xx answer; a 4xx or 5xx is thrown
        if (response.status >= 400) throw new HttpError(response);
        return chains && request.then ? { ...response, then: answerFor(request.then.actionName) } : response;
      }
    };
    return { client: createUpnpDeviceClient({ url, http: transport }), posts };
  }
  const actions = [
    { action: 'SetAVTransportURI', args: { InstanceID: 0 } },
    { action: 'Play', args: { InstanceID: 0 } }
  ] as const;

  test.each([true, false])(
    'the second follows the first and both answers are read (transport chains: %s)',
    async (chains) => {
      const { client, posts } = renderer(answer('SetAVTransportURI'), chains);
      expect(await client.callActionThen!('AVTransport', actions[0], actions[1])).toEqual([{}, { Note: 'on' }]);
      // chained, one post carries both; otherwise the second goes once the first has answered
      expect(posts).toEqual(
        chains
          ? [{ action: 'SetAVTransportURI', chained: 'Play' }]
          : [{ action: 'SetAVTransportURI' }, { action: 'Play' }]
      );
    }
  );

  test.each([true, false])(
    'a fault of the first fails the call and the second is never sent (chains: %s)',
    async (chains) => {
      const { client, posts } = renderer(fault, chains);
      const failure = await client.callActionThen!('AVTransport', actions[0], actions[1]).catch((e) => e);
      expect(failure.code).toBe('EUPNP');
      expect(failure.extra).toEqual({ errorCode: 716, httpCode: 500 });
      expect(posts.map((p) => p.action)).toEqual(['SetAVTransportURI']);
    }
  );
});
