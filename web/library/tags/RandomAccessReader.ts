// A random-access byte source for the tag reader over any "read these bytes at this offset"
// function: ranged HTTP requests to the SMB proxy, or reads of a file opened through the
// file-system plugin. The reader keeps no connection; what it reads is what `readAt` answers.

import { EndOfStreamError, type IFileInfo, type IGetToken, type IReadChunkOptions, type ITokenizer } from 'strtok3';

/** Answers up to `length` bytes at `position`; fewer (or none) at the end of the source. */
export type ReadAt = (position: number, length: number) => Promise<Uint8Array>;

/** The tag reader's end-of-data failure, with Korvel's own text. */
export class EndOfStream extends EndOfStreamError {
  constructor() {
    super();
    this.message = 'End of stream';
  }
}

/**
 * The bytes at `position` when they are in memory already: up to `length` of them (fewer only at
 * the end of the source), or undefined when they must be read.
 */
export type HeldAt = (position: number, length: number) => Uint8Array | undefined;

export class RandomAccessReader implements ITokenizer {
  position = 0;
  private readonly numberBuffer = new Uint8Array(8);

  /**
   * `held`, where given, answers the reads of bytes already in memory (a file's windows) without
   * a promise of its own: the parser reads a header field by field, and each read that went
   * through `readAt` cost a chain of promises where a copy is all the work.
   */
  constructor(
    private readonly readAt: ReadAt,
    readonly fileInfo: IFileInfo,
    private readonly onClose: () => Promise<void> = async () => {},
    private readonly held?: HeldAt
  ) {}

  private async copy(buffer: Uint8Array, options: IReadChunkOptions = {}): Promise<{ start: number; count: number }> {
    const start = options.position ?? this.position;
    const length = options.length ?? buffer.length;
    if (length === 0) return { start, count: 0 };
    const bytes = await this.readAt(start, length);
    const count = Math.min(bytes.length, length);
    buffer.set(bytes.subarray(0, count), 0);
    return { start, count };
  }

  /** `copy` from the held bytes, or undefined when they do not hold the range. */
  private copyHeld(buffer: Uint8Array, options: IReadChunkOptions = {}): { start: number; count: number } | undefined {
    if (!this.held) return undefined;
    const start = options.position ?? this.position;
    const length = options.length ?? buffer.length;
    if (length === 0) return { start, count: 0 };
    const bytes = this.held(start, length);
    if (!bytes) return undefined;
    // the held bytes are never more than asked for
    buffer.set(bytes, 0);
    return { start, count: bytes.length };
  }

  /**
   * Fills the buffer from the position; a short answer is an error unless the caller allows one
   * (`mayBeLess`): the tag reader relies on exact reads meaning complete bytes.
   */
  async readBuffer(buffer: Uint8Array, options?: IReadChunkOptions): Promise<number> {
    return this.advance(buffer, options, this.copyHeld(buffer, options) ?? (await this.copy(buffer, options)));
  }

  async peekBuffer(buffer: Uint8Array, options?: IReadChunkOptions): Promise<number> {
    return this.complete(buffer, options, this.copyHeld(buffer, options) ?? (await this.copy(buffer, options)));
  }

  private complete(buffer: Uint8Array, options: IReadChunkOptions | undefined, { count }: { count: number }): number {
    if (count < (options?.length ?? buffer.length) && !options?.mayBeLess) throw new EndOfStream();
    return count;
  }

  private advance(buffer: Uint8Array, options: IReadChunkOptions | undefined, read: { start: number; count: number }) {
    this.position = read.start + read.count;
    return this.complete(buffer, options, read);
  }

  async readToken<T>(token: IGetToken<T>, position?: number): Promise<T> {
    const buffer = new Uint8Array(token.len);
    const options = { position };
    this.advance(buffer, options, this.copyHeld(buffer, options) ?? (await this.copy(buffer, options)));
    return token.get(buffer, 0);
  }

  async peekToken<T>(token: IGetToken<T>, position?: number | null): Promise<T> {
    const buffer = new Uint8Array(token.len);
    const options = { position: position ?? undefined };
    this.complete(buffer, options, this.copyHeld(buffer, options) ?? (await this.copy(buffer, options)));
    return token.get(buffer, 0);
  }

  async readNumber(token: IGetToken<number>): Promise<number> {
    const options = { length: token.len };
    const buffer = this.numberBuffer;
    this.advance(buffer, options, this.copyHeld(buffer, options) ?? (await this.copy(buffer, options)));
    return token.get(buffer, 0);
  }

  async peekNumber(token: IGetToken<number>): Promise<number> {
    const options = { length: token.len };
    const buffer = this.numberBuffer;
    this.complete(buffer, options, this.copyHeld(buffer, options) ?? (await this.copy(buffer, options)));
    return token.get(buffer, 0);
  }

  /** Skips without reading; with a known size never past the end. */
  async ignore(length: number): Promise<number> {
    if (length < 0) throw new RangeError('ignore length must be >= 0');
    const size = this.fileInfo.size;
    if (size !== undefined && length > size - this.position) {
      const left = Math.max(0, size - this.position);
      this.position = Math.max(this.position, size);
      return left;
    }
    this.position += length;
    return length;
  }

  setPosition(position: number): void {
    this.position = position;
  }

  supportsRandomAccess(): boolean {
    return true;
  }

  close(): Promise<void> {
    return this.onClose();
  }

  async abort(): Promise<void> {}
}

/**
 * Serves reads from one window of the source, so a parse that reads a header field by field
 * costs a few requests rather than one per field. Each request brings `block` bytes past what
 * was asked for: a parse reads on from where it was (the next atom, page or frame), and one more
 * request costs about as much as 16 KiB crossing the bridge. A read that runs past the window's
 * end asks only for the bytes the window lacks. A read in the last `4 * block` bytes fetches
 * everything from there (or from `block` before the end) to the end: what lies there is a tag
 * block or an index written last (an MP4 "moov"), read in several pieces.
 */
export function windowedReadAt(readAt: ReadAt, size: number, block = 16 * 1024): ReadAt {
  let windowStart = 0;
  let window: Uint8Array = new Uint8Array();
  return async (position, length) => {
    const end = Math.min(position + length, size);
    const windowEnd = windowStart + window.length;
    if (position >= windowStart && end <= windowEnd) {
      return window.subarray(position - windowStart, end - windowStart);
    }
    // the bytes of the window the read starts in are kept; only the rest is asked for
    const kept = position >= windowStart && position < windowEnd ? window.subarray(position - windowStart) : undefined;
    const from = kept ? windowEnd : position;
    const nearEnd = size - from <= 4 * block;
    const start = nearEnd && !kept ? Math.max(0, Math.min(from, size - block)) : from;
    const stop = nearEnd ? size : Math.min(size, Math.max(end, from) + block);
    const fetched = await readAt(start, stop - start);
    if (kept && fetched.length > 0) {
      window = new Uint8Array(kept.length + fetched.length);
      window.set(kept);
      window.set(fetched, kept.length);
      windowStart = position;
    } else if (!kept) {
      window = fetched;
      windowStart = start;
    }
    return window.subarray(Math.max(0, position - windowStart), Math.max(0, end - windowStart));
  };
}

/**
 * The held bytes of a source of `size` bytes whose first (`head`) and last (`tail`) bytes are in
 * memory: a read inside either (or past the end: none), undefined for any other read.
 */
export function windowsHeldAt({ size, head, tail }: { size: number; head: Uint8Array; tail: Uint8Array }): HeldAt {
  const tailStart = size - tail.length;
  const whole = head.length + tail.length >= size;
  // Where the windows hold the whole file, a read across their seam is served from one copy of
  // both, made on the first such read only: the reads of a parse lie inside one window as a
  // rule, and a copy of every small file was one more large array per read file.
  let all: Uint8Array | undefined;
  const nothing = new Uint8Array();
  return (position, length) => {
    const end = Math.min(position + length, size);
    if (position >= size) return nothing;
    if (end <= head.length) return head.subarray(position, end);
    if (position >= tailStart) return tail.subarray(position - tailStart, end - tailStart);
    if (!whole) return undefined;
    if (!all) {
      all = new Uint8Array(head.length + tail.length);
      all.set(head);
      all.set(tail, head.length);
    }
    return all.subarray(position, end);
  };
}
