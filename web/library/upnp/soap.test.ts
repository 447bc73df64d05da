import { describe, expect, test } from 'vitest';
import { buildSoapRequest, readSoapAnswer } from './soap';
import { answer } from '$testing/recordedServer';
import type { UpnpError } from './errors';

const HEAD =
  '<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>';
const TAIL = '</s:Body></s:Envelope>';

describe('SOAP request document', () => {
  test.each([
    [
      'arguments in record order, numbers in decimal',
      'Play',
      { InstanceID: 0, Speed: 1 },
      '<u:Play xmlns:u="urn:t:1"><InstanceID>0</InstanceID><Speed>1</Speed></u:Play>'
    ],
    [
      'null and undefined give both tags',
      'Seek',
      { Unit: null, Target: undefined },
      '<u:Seek xmlns:u="urn:t:1"><Unit></Unit><Target></Target></u:Seek>'
    ],
    ['no arguments give an empty action element', 'Stop', {}, '<u:Stop xmlns:u="urn:t:1"></u:Stop>'],
    [
      'booleans as true and false',
      'SetMute',
      { DesiredMute: false, On: true },
      '<u:SetMute xmlns:u="urn:t:1"><DesiredMute>false</DesiredMute><On>true</On></u:SetMute>'
    ],
    [
      'the five special characters escaped',
      'SetAVTransportURI',
      { CurrentURI: 'http://h/a?x=1&y=<2>', Meta: `'"` },
      '<u:SetAVTransportURI xmlns:u="urn:t:1"><CurrentURI>http://h/a?x=1&amp;y=&lt;2&gt;</CurrentURI><Meta>&apos;&quot;</Meta></u:SetAVTransportURI>'
    ],
    [
      'text that is already escaped is escaped again',
      'Search',
      { SearchCriteria: '&amp;' },
      '<u:Search xmlns:u="urn:t:1"><SearchCriteria>&amp;amp;</SearchCriteria></u:Search>'
    ]
  ])('%s', (_name, action, args, body) => {
    expect(buildSoapRequest(action, 'urn:t:1', args)).toBe(HEAD + body + TAIL);
  });

  test('the service type attribute is escaped too', () => {
    expect(buildSoapRequest('A', 'urn:a&b"c', {})).toContain('xmlns:u="urn:a&amp;b&quot;c"');
  });

  test('is byte for byte the Browse request that MiniDLNA answered', () => {
    const recorded = answer('browse music').request.body;
    const args = {
      ObjectID: '1',
      BrowseFlag: 'BrowseDirectChildren',
      Filter: '*',
      StartingIndex: 0,
      RequestedCount: 100,
      SortCriteria: ''
    };
    expect(buildSoapRequest('Browse', 'urn:schemas-upnp-org:service:ContentDirectory:1', args)).toBe(recorded);
  });
});

describe('SOAP answer', () => {
  const browseOutputs = ['Result', 'NumberReturned', 'TotalMatches', 'UpdateID'];

  test('a recorded Browse answer gives each output as text, in the given order', () => {
    const recorded = answer('browse album folder, second page of one');
    const outputs = readSoapAnswer(recorded.body, 200, 'Browse', browseOutputs);
    expect(Object.keys(outputs)).toEqual(browseOutputs);
    expect(outputs).toMatchObject({ NumberReturned: '1', TotalMatches: '3', UpdateID: '0' });
    expect(outputs.Result.startsWith('<DIDL-Lite')).toBe(true);
  });

  test.each([
    ['fault: no such object', 701, 'No such object error'],
    ['fault: invalid browse flag', 402, 'Invalid Args']
  ])('recorded %s is EUPNP with its code and the status', (name, errorCode, description) => {
    const recorded = answer(name);
    let failure: UpnpError | undefined;
    try {
      readSoapAnswer(recorded.body, recorded.status, 'Browse', browseOutputs);
    } catch (error) {
      failure = error as UpnpError;
    }
    expect(failure?.message).toBe(`EUPNP: ${description}`);
    expect(failure).toMatchObject({ code: 'EUPNP', extra: { errorCode, httpCode: 500 } });
  });

  const envelope = (inner: string) =>
    `<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>${inner}</s:Body></s:Envelope>`;

  test.each([
    [
      'description trimmed',
      500,
      envelope(
        '<s:Fault><detail><UPnPError><errorCode>701</errorCode><errorDescription>  Transition not available \n</errorDescription></UPnPError></detail></s:Fault>'
      ),
      'EUPNP: Transition not available',
      { errorCode: 701, httpCode: 500 }
    ],
    ['no fault in the body', 500, envelope(''), 'EUPNP: Unknown error', { errorCode: 0, httpCode: 500 }],
    [
      'a status other than 200 below 400',
      204,
      envelope('<u:PlayResponse xmlns:u="urn:t:1"/>'),
      'EUPNP: Unknown error',
      { errorCode: 0, httpCode: 204 }
    ]
  ])('fault: %s', (_name, status, body, message, extra) => {
    expect(() => readSoapAnswer(body, status, 'Play', [])).toThrow(message);
    try {
      readSoapAnswer(body, status, 'Play', []);
    } catch (error) {
      expect((error as UpnpError).extra).toEqual(extra);
    }
  });

  test.each([
    [
      'identifiers and numbers stay as written',
      '<u:GetResponse xmlns:u="urn:t:1"><Id>007</Id><N>1e3</N><B>true</B></u:GetResponse>',
      { Id: '007', N: '1e3', B: 'true' }
    ],
    [
      'a missing output is the empty text, other elements are ignored',
      '<u:GetResponse xmlns:u="urn:t:1"><Id>NOT_IMPLEMENTED</Id><Other>x</Other></u:GetResponse>',
      { Id: 'NOT_IMPLEMENTED', N: '', B: '' }
    ],
    [
      'a response element with another prefix gives empty outputs',
      '<m:GetResponse xmlns:m="urn:t:1"><Id>1</Id></m:GetResponse>',
      { Id: '', N: '', B: '' }
    ],
    [
      'entities and numeric references are decoded',
      '<u:GetResponse xmlns:u="urn:t:1"><Id>a &amp; &#233;&#x20AC;</Id></u:GetResponse>',
      { Id: 'a & é€', N: '', B: '' }
    ]
  ])('%s', (_name, inner, outputs) => {
    expect(readSoapAnswer(envelope(inner), 200, 'Get', ['Id', 'N', 'B'])).toEqual(outputs);
  });

  test.each([
    [
      'a document type declaration',
      '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "aaaa">]><s:Envelope>&a;</s:Envelope>',
      /document type/
    ],
    ['a body that is not XML text', new Uint8Array([60, 97, 62]), /not text/],
    [
      'references beyond the expansion limit',
      envelope(`<u:GetResponse xmlns:u="urn:t:1"><Id>${'&lt;'.repeat(200_001)}</Id></u:GetResponse>`),
      /limit/i
    ]
  ])('refuses %s whatever the status', (_name, body, message) => {
    expect(() => readSoapAnswer(body, 200, 'Get', ['Id'])).toThrow(message);
    expect(() => readSoapAnswer(body, 500, 'Get', ['Id'])).toThrow(message);
  });
});
