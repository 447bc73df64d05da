// DIDL-Lite, the metadata documents of UPnP AV: the reading settings, the object records of a
// container or an item, and a ContentDirectory Browse (or Search) answer as folders and items.

import { childOf, didlParserOptions, safeParser, textOf } from './xml';

export const didlParser = safeParser(didlParserOptions);

export interface DidlObject {
  id: string;
  parentID: string;
  title: unknown;
  class: unknown;
}

export interface DidlItem extends DidlObject {
  artist: unknown;
  album: unknown;
  res: unknown;
}

export interface BrowseResult {
  folders: DidlObject[];
  items: DidlItem[];
}

const asList = (value: unknown): unknown[] => (value === undefined ? [] : Array.isArray(value) ? value : [value]);
const field = (node: unknown, name: string) => childOf(node, name);

export function toDidlObject(node: unknown): DidlObject {
  return {
    id: textOf(field(node, '@_id')),
    parentID: textOf(field(node, '@_parentID')),
    title: field(node, 'dc:title'),
    class: field(node, 'upnp:class')
  };
}

export function toDidlItem(node: unknown): DidlItem {
  return {
    ...toDidlObject(node),
    artist: field(node, 'upnp:artist'),
    album: field(node, 'upnp:album'),
    res: field(node, 'res')
  };
}

/** Folders and items of the `Result` output of Browse or Search, in document order. */
export function parseBrowseResult(outputs: { Result?: unknown }): BrowseResult {
  const result = Array.isArray(outputs.Result) ? outputs.Result[0] : outputs.Result;
  if (typeof result !== 'string' || result.trim() === '') throw new Error('Browse result holds no DIDL-Lite document');
  const root = didlParser.parse(result)['DIDL-Lite'];
  if (root === undefined) throw new Error('Browse result holds no DIDL-Lite document');
  return {
    folders: asList(childOf(root, 'container')).map(toDidlObject),
    items: asList(childOf(root, 'item')).map(toDidlItem)
  };
}

export { textOf };
