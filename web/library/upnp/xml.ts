// Reading XML that arrives from devices on the network. A document type declaration (and with
// it any entity of the device's own) is refused before parsing; only the five predefined
// entities and numeric character references are decoded, within bounds.

import { XMLParser, type X2jOptions } from 'fast-xml-parser';

const XML_ENTITIES = { amp: '&', apos: "'", gt: '>', lt: '<', quot: '"' };

/**
 * Limits of entity decoding per document. The references of a Browse answer are mostly the
 * escaped tags of its DIDL-Lite text (about thirty-five per track), so the count allows full pages;
 * expansion stays bounded by the length limit, and without declared entities no reference
 * expands to more than the characters it is written with.
 */
export const ENTITY_LIMITS = { maxTotalExpansions: 200_000, maxExpandedLength: 500_000 };

export function refuseDeclarations(text: string): string {
  if (/<!DOCTYPE/i.test(text) || /<!ENTITY/i.test(text))
    throw new Error('XML with a document type declaration is refused');
  return text;
}

const COMMON: Partial<X2jOptions> = {
  ignoreAttributes: false,
  trimValues: true,
  // every value stays the text it was: "007" is an identifier, not the number 7
  parseTagValue: false,
  parseAttributeValue: false,
  htmlEntities: XML_ENTITIES as unknown as boolean,
  processEntities: { enabled: true, ...ENTITY_LIMITS }
};

/** SOAP envelopes: prefixes kept, attributes under "@" and their names, bare attributes true. */
export const soapParserOptions: Partial<X2jOptions> = {
  ...COMMON,
  attributeNamePrefix: '@',
  allowBooleanAttributes: true
};

/** DIDL-Lite: attributes under "@_" and their names; an attribute without a value is dropped. */
export const didlParserOptions: Partial<X2jOptions> = {
  ...COMMON,
  attributeNamePrefix: '@_',
  allowBooleanAttributes: false
};

export interface SafeParser {
  parse(text: string): Record<string, unknown>;
}

function safeParser(options: Partial<X2jOptions>): SafeParser {
  return {
    parse(text: string) {
      if (typeof text !== 'string') throw new TypeError('XML text expected');
      // a fresh parser per document: the decoding counts start at zero
      return new XMLParser(options).parse(refuseDeclarations(text)) as Record<string, unknown>;
    }
  };
}

export const soapParser = safeParser(soapParserOptions);

/** An element's text: a bare value, or the "#text" of an element with attributes. */
export function textOf(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (Array.isArray(value)) return textOf(value[0]);
  if (typeof value === 'object') return textOf((value as Record<string, unknown>)['#text']);
  return String(value);
}

export function childOf(value: unknown, name: string): unknown {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)[name]
    : undefined;
}

export { safeParser };
