// SOAP 1.1 control messages of UPnP: the request document written as one line, and the reading
// of an answer into output values or a UPnP fault.

import { upnpError } from './errors';
import { SOAP_ENCODING_NS, SOAP_ENVELOPE_NS } from './names';
import { childOf, soapParser, textOf } from './xml';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', "'": '&apos;', '"': '&quot;' };

export function escapeXml(text: string): string {
  return text.replace(/[&<>'"]/g, (c) => ESCAPES[c]);
}

export type ArgumentValue = string | number | boolean | null | undefined;

function valueText(value: ArgumentValue): string {
  return value === null || value === undefined ? '' : escapeXml(String(value));
}

export function buildSoapRequest(
  actionName: string,
  serviceType: string,
  args: Record<string, ArgumentValue> = {}
): string {
  const body = Object.entries(args)
    .map(([name, value]) => `<${name}>${valueText(value)}</${name}>`)
    .join('');
  return (
    '<?xml version="1.0" encoding="utf-8"?>' +
    `<s:Envelope xmlns:s="${SOAP_ENVELOPE_NS}" s:encodingStyle="${SOAP_ENCODING_NS}">` +
    `<s:Body><u:${actionName} xmlns:u="${escapeXml(serviceType)}">${body}</u:${actionName}></s:Body></s:Envelope>`
  );
}

function path(document: unknown, names: string[]): unknown {
  return names.reduce<unknown>((node, name) => childOf(node, name) ?? {}, document);
}

/** The fault of a non-200 answer as an "EUPNP" error. */
export function soapFault(document: unknown, httpCode: number) {
  const fault = path(document, ['s:Envelope', 's:Body', 's:Fault', 'detail', 'UPnPError']);
  const code = textOf(childOf(fault, 'errorCode')).trim();
  const description = textOf(childOf(fault, 'errorDescription')).trim();
  const errorCode = /^[+-]?\d+$/.test(code) ? Number.parseInt(code, 10) : 0;
  return upnpError('EUPNP', description || 'Unknown error', { errorCode, httpCode });
}

/**
 * Reads an answer of `actionName`: parsed first (an unreadable body fails whatever the status),
 * then a fault unless the status is 200, else one text per output, in the given order.
 */
export function readSoapAnswer(
  body: unknown,
  status: number,
  actionName: string,
  outputs: string[]
): Record<string, string> {
  if (typeof body !== 'string') throw new Error(`SOAP answer of ${actionName} is not text`);
  const document = soapParser.parse(body);
  if (status !== 200) throw soapFault(document, status);
  const response = path(document, ['s:Envelope', 's:Body', `u:${actionName}Response`]);
  return Object.fromEntries(outputs.map((name) => [name, textOf(childOf(response, name))]));
}
