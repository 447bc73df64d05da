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

export class RandomAccessReader implements ITokenizer {
  position = 0;
  private readonly numberBuffer = new Uint8Array(8);

  constructor(
    private readonly readAt: ReadAt,
    readonly fileInfo: IFileInfo,
    private readonly onClose: () => Promise<void> = async () => {}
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

  /**
   * Fills the buffer from the position; a short answer is an error unless the caller allows one
   * (`mayBeLess`): the tag reader relies on exact reads meaning complete bytes.
   */
  async readBuffer(buffer: Uint8Array, options?: IReadChunkOptions): Promise<number> {
    const { start, count } = await this.copy(buffer, options);
    this.position = start + count;
    if (count < (options?.length ?? buffer.length) && !options?.mayBeLess) throw new EndOfStream();
    return count;
  }

  async peekBuffer(buffer: Uint8Array, options?: IReadChunkOptions): Promise<number> {
    const { count } = await this.copy(buffer, options);
    if (count < (options?.length ?? buffer.length) && !options?.mayBeLess) throw new EndOfStream();
    return count;
  }

  async readToken<T>(token: IGetToken<T>, position?: number): Promise<T> {
    const buffer = new Uint8Array(token.len);
    await this.readBuffer(buffer, { position });
    return token.get(buffer, 0);
  }

  async peekToken<T>(token: IGetToken<T>, position?: number | null): Promise<T> {
    const buffer = new Uint8Array(token.len);
    await this.peekBuffer(buffer, { position: position ?? undefined });
    return token.get(buffer, 0);
  }

  async readNumber(token: IGetToken<number>): Promise<number> {
    await this.readBuffer(this.numberBuffer, { length: token.len });
    return token.get(this.numberBuffer, 0);
  }

  async peekNumber(token: IGetToken<number>): Promise<number> {
    await this.peekBuffer(this.numberBuffer, { length: token.len });
    return token.get(this.numberBuffer, 0);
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
 * Serves small reads from one window of the source, fetched `block` bytes at a time, so a parse
 * that reads a header field by field costs a few requests rather than one per field. A read
 * near the end fetches the window that ends at the end, which also holds the trailing tags.
 */
export function windowedReadAt(readAt: ReadAt, size: number, block = 16 * 1024): ReadAt {
  let windowStart = 0;
  let window: Uint8Array = new Uint8Array();
  return async (position, length) => {
    const end = Math.min(position + length, size);
    if (position >= windowStart && end <= windowStart + window.length) {
      return window.subarray(position - windowStart, end - windowStart);
    }
    if (length >= block) return readAt(position, length);
    const start = position + block > size ? Math.max(0, size - block) : position;
    window = await readAt(start, block);
    windowStart = start;
    return window.subarray(Math.max(0, position - start), Math.max(0, end - start));
  };
}
