// The ContentDirectory client of a media server: Browse calls over a UPnP device client, and
// lazy depth-first walks of what lies below an object. Every walk reads each container to the
// end of its children (the server's TotalMatches), page by page; a page that fails is asked
// once more and then fails the walk, so a walk never answers a listing with holes in it. Beside
// the walks: a browse of every branch at once, and the server's own Search.

import { parseBrowseResult, textOf, type BrowseResult, type DidlObject } from '../upnp/didl';
import type { UpnpDeviceClient } from '../upnp/deviceClient';
import { MUSIC_ALBUM_CLASS } from '../upnp/names';

export const CONTENT_DIRECTORY = 'ContentDirectory';
/** Children per Browse of the full walk and of the folder walk. */
export const ITEM_PAGE = 200;
export const FOLDER_PAGE = 100;
/** Objects per Search. */
export const SEARCH_PAGE = 100;

export interface FolderRecord {
  id: string;
  title: string;
  class: string;
  parentID?: string;
  level: number;
}

export interface ItemRecord {
  id?: string;
  parentID?: string;
  class?: string;
  title?: string;
  href: string | undefined;
  bitrate?: number;
  duration?: string;
  nrAudioChannels?: number;
  sampleFrequency?: number;
  size?: number;
  parent: FolderRecord | Record<string, never>;
  libraryId: string;
}

export interface BrowsePage extends BrowseResult {
  numberReturned: number;
  /** Absent when the server does not say. */
  totalMatches?: number;
}

export function browseArguments(objectId: string, startingIndex = 0, requestedCount = ITEM_PAGE) {
  return {
    ObjectID: objectId,
    BrowseFlag: 'BrowseDirectChildren',
    Filter: '*',
    StartingIndex: startingIndex,
    RequestedCount: requestedCount,
    SortCriteria: ''
  };
}

const count = (text: string | undefined) =>
  text !== undefined && /^\d+$/.test(text.trim()) ? Number(text.trim()) : undefined;

export interface WalkOptions {
  objectId?: string;
  parentFolder?: FolderRecord | Record<string, never>;
  folderClass?: string;
  filterClass?: string;
}

// The numeric attributes of a resource; `duration` ("0:03:25.000") stays text.
const NUMERIC_RES = ['bitrate', 'nrAudioChannels', 'sampleFrequency', 'size'] as const;

function resourceOf(res: unknown): unknown {
  return Array.isArray(res) ? res[0] : res;
}

export function createContentDirectoryClient({
  deviceClient,
  libraryId
}: {
  deviceClient: UpnpDeviceClient;
  libraryId: string;
}) {
  async function browsePage(objectId: string, startingIndex: number, requestedCount: number): Promise<BrowsePage> {
    const outputs = await deviceClient.callAction(
      CONTENT_DIRECTORY,
      'Browse',
      browseArguments(objectId, startingIndex, requestedCount)
    );
    return {
      ...parseBrowseResult(outputs),
      numberReturned: count(outputs.NumberReturned) ?? 0,
      totalMatches: count(outputs.TotalMatches)
    };
  }

  /** One page, asked a second time when the first attempt fails. */
  async function browsePageRetried(
    objectId: string,
    startingIndex: number,
    requestedCount: number
  ): Promise<BrowsePage> {
    try {
      return await browsePage(objectId, startingIndex, requestedCount);
    } catch (first) {
      console.warn('CONTENT DIRECTORY | Browse failed, asking again |', {
        objectId,
        startingIndex,
        error: textOf((first as Error)?.message)
      });
      return browsePage(objectId, startingIndex, requestedCount);
    }
  }

  /** Every child of the object, page after page until the server's total is reached. */
  async function* children(objectId: string, pageSize: number): AsyncGenerator<BrowseResult> {
    for (let offset = 0; ;) {
      const page = await browsePageRetried(objectId, offset, pageSize);
      const got = page.folders.length + page.items.length;
      yield page;
      offset += got;
      if (page.totalMatches !== undefined ? offset >= page.totalMatches : got < pageSize) return;
      if (got === 0) {
        throw new Error(`Media server answered no children of ${objectId} at ${offset} of ${page.totalMatches}`);
      }
    }
  }

  function folderRecord(container: DidlObject, parentFolder: WalkOptions['parentFolder'], level: number): FolderRecord {
    const record: FolderRecord = {
      id: container.id,
      title: textOf(container.title),
      class: textOf(container.class),
      level
    };
    const parentId = (parentFolder as Partial<FolderRecord>)?.id;
    if (parentId !== undefined) record.parentID = parentId;
    return record;
  }

  function itemRecord(item: BrowseResult['items'][number], parent: WalkOptions['parentFolder']): ItemRecord {
    const res = resourceOf(item.res);
    const record: ItemRecord = { href: res === undefined ? undefined : textOf(res), parent: parent ?? {}, libraryId };
    for (const name of ['id', 'parentID', 'class', 'title'] as const) {
      if (item[name] !== undefined && item[name] !== '') record[name] = textOf(item[name]);
    }
    if (res !== null && typeof res === 'object') {
      const attributes = res as Record<string, unknown>;
      for (const name of NUMERIC_RES) {
        const value = count(textOf(attributes[`@_${name}`]));
        if (value !== undefined) record[name] = value;
      }
      if (attributes['@_duration'] !== undefined) record.duration = textOf(attributes['@_duration']);
    }
    return record;
  }

  /** Depth-first: the object's items (when its class passes the filter), then each container and what lies below it. */
  async function* iterate(options: WalkOptions = {}, level = 0): AsyncGenerator<ItemRecord | FolderRecord> {
    const { objectId = '0', parentFolder = {}, folderClass } = options;
    const filterClass = options.filterClass ?? folderClass;
    const containers: DidlObject[] = [];
    const itemsPass = !filterClass || (parentFolder as Partial<FolderRecord>).class === filterClass;
    for await (const page of children(objectId, ITEM_PAGE)) {
      if (itemsPass) for (const item of page.items) yield itemRecord(item, parentFolder);
      containers.push(...page.folders);
    }
    for (const container of containers) {
      const folder = folderRecord(container, parentFolder, level);
      if (!filterClass || folder.class === filterClass) yield folder;
      yield* iterate({ objectId: folder.id, parentFolder: folder, filterClass }, level + 1);
    }
  }

  /** Containers only, depth-first down to `maxLevel` (children of the start are level 1). */
  async function* iterateFolders(options: WalkOptions & { maxLevel?: number } = {}): AsyncGenerator<FolderRecord> {
    const { objectId = '0', parentFolder = {}, folderClass, maxLevel = Infinity } = options;
    const filterClass = options.filterClass ?? folderClass;
    const level = ((parentFolder as Partial<FolderRecord>).level ?? 0) + 1;
    const containers: DidlObject[] = [];
    for await (const page of children(objectId, FOLDER_PAGE)) containers.push(...page.folders);
    for (const container of containers) {
      const folder = folderRecord(container, parentFolder, level);
      if (!filterClass || folder.class === filterClass) yield folder;
      if (level < maxLevel) yield* iterateFolders({ objectId: folder.id, parentFolder: folder, filterClass, maxLevel });
    }
  }

  /**
   * Every object below `objectId`, all branches at once: each container's items go to `addItems`
   * as they are read. A branch that fails is logged and ends alone; the others go on.
   */
  async function browse({
    objectId = '0',
    parentFolder = {},
    addItems
  }: {
    objectId?: string;
    parentFolder?: FolderRecord | Record<string, never>;
    addItems: (items: ItemRecord[]) => unknown;
  }): Promise<void> {
    let page: BrowsePage;
    try {
      page = await browsePage(objectId, 0, ITEM_PAGE);
      await addItems(page.items.map((item) => itemRecord(item, parentFolder)));
    } catch (error) {
      console.warn('Error browsing object ID', objectId, parentFolder, error);
      return;
    }
    const level = ((parentFolder as Partial<FolderRecord>).level ?? -1) + 1;
    await Promise.all(
      page.folders.map((container) =>
        browse({ objectId: container.id, parentFolder: folderRecord(container, parentFolder, level), addItems })
      )
    );
  }

  async function searchIn(containerId: string, criteria: string): Promise<BrowseResult> {
    const outputs = await deviceClient.callAction(CONTENT_DIRECTORY, 'Search', {
      ContainerID: containerId,
      SearchCriteria: criteria,
      Filter: '*',
      StartingIndex: 0,
      RequestedCount: SEARCH_PAGE,
      SortCriteria: ''
    });
    return parseBrowseResult(outputs);
  }

  /** Objects of the container whose title holds `text`; an empty result when the search fails. */
  async function search(containerId: string, text: string): Promise<BrowseResult> {
    try {
      return await searchIn(containerId, `dc:title contains ${searchString(text)}`);
    } catch (error) {
      console.warn('Error during search:', error);
      return { folders: [], items: [] };
    }
  }

  /**
   * The server's album containers, as its search finds them below the music root. The class is a
   * double-quoted string, as the search grammar has it: servers refuse single quotes.
   */
  const searchAlbums = () => searchIn('1', `(upnp:class derivedfrom ${searchString(MUSIC_ALBUM_CLASS)})`);

  return { browsePage, browse, iterate, iterateFolders, search, searchAlbums };
}

/** A text as a quoted string of the ContentDirectory search grammar. */
export function searchString(text: string): string {
  return `"${text.replace(/[\\"]/g, (c) => `\\${c}`)}"`;
}

export type ContentDirectoryClient = ReturnType<typeof createContentDirectoryClient>;
