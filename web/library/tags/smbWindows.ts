// The bytes of SMB libraries' files for the tag reader, read on the native side by a few reader
// processes with SMB connections of their own (`read_smb_windows`): the windows of a folder's
// files come in one call, as a local folder's do, and reads beyond them go to the same command.
// The proxy's ranged requests would all wait for the one SMB connection of the proxy.
import { asBytes, invokeBytes } from '$shell/plugins';
import { RandomAccessReader, windowedReadAt, windowsHeldAt } from './RandomAccessReader';
import { windowsReadAt, type FileWindows } from './byteSources';
import { windowSizesFor } from './windowSizes';
import { fileExtension, mimeTypeForPath } from './extension';

/** A file of an SMB library: the library's identifier and the file's path inside the share. */
export interface SmbFile {
  libraryId: string;
  path: string;
}

/**
 * The file an SMB item's address names: the proxy's file route, `…/<secret>/smb/<library>/<path>`
 * with the path's segments encoded. Undefined for any other address.
 */
export function smbFileOfHref(href: string): SmbFile | undefined {
  let url: URL;
  try {
    url = new URL(href);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
  const segments = url.pathname.split('/');
  if (segments.length < 5 || segments[2] !== 'smb' || segments.slice(3).some((segment) => segment === ''))
    return undefined;
  try {
    return {
      libraryId: decodeURIComponent(segments[3]),
      path: segments.slice(4).map(decodeURIComponent).join('/')
    };
  } catch {
    return undefined;
  }
}

/** Formats that only an SMB library's files are read in, by the types the proxy serves them as. */
const SHARE_ONLY_TYPES: Readonly<Record<string, string>> = Object.freeze({ wv: 'audio/x-wavpack', ape: 'audio/x-ape' });

/**
 * The MIME type the tag reader is told for an SMB file, which picks its parser: a local file's
 * type, and for WavPack and APE the types the proxy gave them. (The proxy calls an .aac file
 * audio/mp4, which sends an ADTS stream to the MP4 parser.) Throws for any other extension.
 */
export function smbMimeType(path: string): string {
  const extension = fileExtension(path);
  return Object.hasOwn(SHARE_ONLY_TYPES, extension) ? SHARE_ONLY_TYPES[extension] : mimeTypeForPath(path);
}

/** A file's windows as `read_smb_windows` answers them: its size and each window's bytes. */
export interface SmbWindowsAnswer {
  size: number;
  windows: Uint8Array[];
}

/**
 * Parses the answer of `read_smb_windows`: u32 count, then per file u8 1, u64 size, u32 window
 * count and per window u32 length and bytes; or u8 0, u32 length and the failure's text.
 */
export function parseSmbWindows(bytes: Uint8Array): (SmbWindowsAnswer | Error)[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const short = () => new Error('read_smb_windows: the answer is too short');
  let at = 0;
  const u32 = () => {
    if (at + 4 > bytes.length) throw short();
    return view.getUint32((at += 4) - 4, true);
  };
  const take = (length: number) => {
    if (at + length > bytes.length) throw short();
    return bytes.subarray(at, (at += length));
  };
  const files: (SmbWindowsAnswer | Error)[] = [];
  for (let count = u32(); count > 0; count--) {
    const ok = take(1)[0] === 1;
    if (!ok) {
      files.push(new Error(new TextDecoder().decode(take(u32()))));
      continue;
    }
    if (at + 8 > bytes.length) throw short();
    const size = Number(view.getBigUint64(at, true));
    at += 8;
    const windows: Uint8Array[] = [];
    for (let n = u32(); n > 0; n--) windows.push(take(u32()));
    files.push({ size, windows });
  }
  return files;
}

type Window = [start: number, length: number];

function readSmbWindows(libraryId: string, files: { path: string; windows: Window[] }[]) {
  return invokeBytes('read_smb_windows', { libraryId, files }).then((answer) => parseSmbWindows(asBytes(answer)));
}

/**
 * The head and tail windows of several files of SMB libraries, in as few native calls as their
 * libraries and their formats' window sizes allow (one per folder, as a rule), laid out as a
 * local file's windows are (a tail never holds what the head does). A file that fails, fails
 * alone. The answers come in the order of `files`.
 */
export async function readWindowsOfSmbFiles(files: SmbFile[]): Promise<(FileWindows | Error)[]> {
  const groups = new Map<string, { libraryId: string; head: number; tail: number; indexes: number[] }>();
  files.forEach(({ libraryId, path }, index) => {
    const sizes = windowSizesFor(path);
    const key = JSON.stringify([libraryId, sizes.head, sizes.tail]);
    const group = groups.get(key) ?? { libraryId, ...sizes, indexes: [] };
    group.indexes.push(index);
    groups.set(key, group);
  });
  const answers: (FileWindows | Error)[] = new Array(files.length);
  await Promise.all(
    [...groups.values()].map(async ({ libraryId, head, tail, indexes }) => {
      const asked = indexes.map((index) => ({
        path: files[index].path,
        windows: [
          [0, head],
          [-tail, tail]
        ] as Window[]
      }));
      const read = await readSmbWindows(libraryId, asked);
      indexes.forEach((index, at) => {
        const file = read[at];
        if (file === undefined) answers[index] = new Error('read_smb_windows: no answer for the file');
        else if (file instanceof Error) answers[index] = file;
        else answers[index] = { size: file.size, rid: 0, head: file.windows[0], tail: file.windows[1] };
      });
    })
  );
  return answers;
}

/**
 * A reader of an SMB file over its windows; reads beyond them go to `read_smb_windows` a block at
 * a time (see `windowedReadAt`). A file that answers another size changed since its windows were
 * read and fails the read.
 */
export function smbWindowsReader(windows: FileWindows, file: SmbFile, mimeType: string): RandomAccessReader {
  const { size } = windows;
  const readFile = async (offset: number, length: number) => {
    const [answer] = await readSmbWindows(file.libraryId, [{ path: file.path, windows: [[offset, length]] }]);
    if (answer === undefined) throw new Error('read_smb_windows: no answer for the file');
    if (answer instanceof Error) throw answer;
    if (answer.size !== size) throw new Error(`${file.path}: the file changed while it was read`);
    return answer.windows[0];
  };
  const held = windowsHeldAt(windows);
  return new RandomAccessReader(
    windowsReadAt(held, windowedReadAt(readFile, size)),
    { size, mimeType },
    undefined,
    held
  );
}

/** Opens an SMB file for the tag reader: one native call for its size and windows. */
export async function openSmbFileReader(file: SmbFile, mimeType: string): Promise<RandomAccessReader> {
  const [windows] = await readWindowsOfSmbFiles([file]);
  if (windows instanceof Error) throw windows;
  return smbWindowsReader(windows, file, mimeType);
}
