// @vitest-environment happy-dom
import { posix } from 'node:path';
import { beforeEach, describe, expect, test, vi } from 'vitest';

const native = vi.hoisted(() => {
  class Channel {
    static open = 0;
    constructor() {
      Channel.open++;
    }
    close() {
      Channel.open--;
    }
  }
  return { invoke: vi.fn(), Channel };
});
vi.mock('$shell/native', () => native);

import {
  assertSafeFileName,
  coverBlobUrl,
  downloadTrackFile,
  ensureAppFolders,
  offlineTrackHref,
  removeTrackFile,
  saveCoverFile,
  syncExportFile,
  trackFileExists
} from './appStorage';
import { clearLocalStorage, readLocalJson, readLocalJsonByPrefix, removeLocal, writeLocalJson } from './storage';
import { stubByteRoute } from '$testing/byteRoute';
import type { CommandArgs } from '$testing/commandArgs';

// An in-memory stand-in for the path, file-system and download plugins.
const DATA = '/home/u/.local/share/org.korvel';
const files = new Map<string, Uint8Array>();
const folders = new Set<string>();
const abs = (path: string, options?: { baseDir?: string }) =>
  options?.baseDir === 'AppLocalData' ? posix.join(DATA, path) : path;

const calls: string[] = [];
async function shell(cmd: string, a: CommandArgs) {
  calls.push(cmd);
  switch (cmd) {
    case 'plugin:path|resolve_directory':
      if (a.directory !== 'AppLocalData') throw 'unknown directory';
      return DATA;
    case 'plugin:path|join':
      return posix.join(...a.paths);
    case 'plugin:path|dirname':
      return posix.dirname(a.path);
    case 'plugin:fs|mkdir':
      if (!a.options.recursive) throw 'expected recursive';
      folders.add(abs(a.path, a.options));
      return null;
    case 'plugin:fs|write_file':
      if (!(a.data instanceof Uint8Array)) throw 'expected raw bytes';
      files.set(abs(a.path, a.options), a.data);
      return null;
    case 'plugin:fs|read_file': {
      const bytes = files.get(abs(a.path, a.options));
      if (!bytes) throw `failed to open file at path: ${a.path}`;
      return bytes;
    }
    case 'plugin:fs|exists':
      return files.has(abs(a.path, a.options));
    case 'plugin:fs|remove':
      if (!files.delete(abs(a.path, a.options))) throw 'No such file or directory (os error 2)';
      return null;
    case 'plugin:upload|download':
      if (typeof a.id !== 'number' || a.id < 0 || a.id > 0xffffffff) throw 'bad id';
      files.set(a.filePath, new TextEncoder().encode(`from ${a.url}`));
      return null;
  }
  throw `unexpected ${cmd}`;
}
native.invoke.mockImplementation(shell);
stubByteRoute(shell);

beforeEach(() => {
  localStorage.clear();
  files.clear();
  folders.clear();
  native.invoke.mockClear();
  calls.length = 0;
});

describe('web storage records', () => {
  test('a record reads back equal but not the same object; absent and empty keys give nothing', () => {
    const record = { libraryId: 'smb-1', nested: { a: 1 } };
    writeLocalJson('library:smb-1', record);
    const read = readLocalJson('library:smb-1');
    expect(read).toEqual(record);
    read!.libraryId = 'changed';
    expect(readLocalJson('library:smb-1')!.libraryId).toBe('smb-1');
    expect(readLocalJson('never')).toBeUndefined();
    localStorage.setItem('empty', '');
    expect(readLocalJson('empty')).toBeUndefined();
    localStorage.setItem('broken', '{');
    expect(() => readLocalJson('broken')).toThrow(SyntaxError);
  });

  test('by prefix: one record per library key, other keys ignored; remove and clear', () => {
    writeLocalJson('library:a', { libraryId: 'a' });
    writeLocalJson('upnp-services', [{ id: 1 }]);
    localStorage.setItem('locale', 'it');
    writeLocalJson('library:b', { libraryId: 'b' });
    localStorage.setItem('library:c', '');
    expect(
      readLocalJsonByPrefix<{ libraryId: string }>('library:')
        .map((r) => r.libraryId)
        .sort()
    ).toEqual(['a', 'b']);
    removeLocal('library:a');
    expect(readLocalJsonByPrefix('library:')).toHaveLength(1);
    clearLocalStorage();
    expect(localStorage.length).toBe(0);
  });
});

describe('application files', () => {
  test('ensureAppFolders creates the four folders and can run twice', async () => {
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    await ensureAppFolders();
    await ensureAppFolders();
    expect([...folders].sort()).toEqual(['covers', 'exports', 'logs', 'tracks'].map((f) => `${DATA}/${f}`));
    expect(debug).toHaveBeenCalledWith('App Local Data Path:', DATA);
    debug.mockRestore();
  });

  test('sync export path and its folder', async () => {
    expect(await syncExportFile()).toEqual({
      fullPath: `${DATA}/exports/sync-database.json`,
      folder: `${DATA}/exports`
    });
  });

  test('offline track: download, exists, address, remove', async () => {
    const path = await downloadTrackFile({ url: 'http://127.0.0.1:41236/smb/x/a.flac', filename: 'track-00017862' });
    expect(path).toBe(`${DATA}/tracks/track-00017862`);
    expect(native.Channel.open).toBe(0);
    expect(await trackFileExists('track-00017862')).toBe(true);
    expect(await offlineTrackHref('track-00017862')).toBe(`file://${path}`);
    await removeTrackFile('track-00017862');
    expect(await trackFileExists('track-00017862')).toBe(false);
    await expect(removeTrackFile('track-00017862')).rejects.toContain('No such file');
  });

  test('covers: relative path on save, blob typed by extension', async () => {
    const data = new Uint8Array([1, 2, 3]);
    expect(await saveCoverFile({ filename: 'album-1-cover.PNG', data })).toEqual({
      filePath: 'covers/album-1-cover.PNG'
    });
    await saveCoverFile({ filename: 'noext', data });
    const created: Blob[] = [];
    const createObjectURL = vi
      .spyOn(URL, 'createObjectURL')
      .mockImplementation((b) => (created.push(b as Blob), 'blob:x'));
    await coverBlobUrl('album-1-cover.PNG');
    await coverBlobUrl('noext');
    expect(created.map((b) => b.type)).toEqual(['image/png', 'image/jpeg']);
    expect(new Uint8Array(await created[0].arrayBuffer())).toEqual(data);
    await expect(coverBlobUrl('missing.jpg')).rejects.toContain('failed to open');
    createObjectURL.mockRestore();
  });

  test.each(['../secrets', 'a/b', '.', '..', '', 'a\\b', 'x:y', 'nul\0', 'sp ace'])(
    'file name %j is refused before any file operation',
    async (name) => {
      expect(() => assertSafeFileName(name)).toThrow('Unsafe file name');
      await expect(trackFileExists(name)).rejects.toThrow('Unsafe file name');
      await expect(saveCoverFile({ filename: name, data: new Uint8Array() })).rejects.toThrow('Unsafe file name');
      await expect(downloadTrackFile({ url: 'http://h/x', filename: name })).rejects.toThrow('Unsafe file name');
      expect(calls.filter((cmd) => cmd.startsWith('plugin:fs') || cmd.startsWith('plugin:upload'))).toEqual([]);
    }
  );
});
