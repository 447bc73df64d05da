import { describe, expect, it } from 'vitest';
import { fileExtension, isWavItem, mimeTypeForPath } from './extension';
import { RandomAccessReader, windowedReadAt, windowsHeldAt } from './RandomAccessReader';
import { readTags } from './readTags';
import { sizeFromContentRange } from './byteSources';

const UINT32_BE = {
  len: 4,
  get: (bytes: Uint8Array, offset: number) => new DataView(bytes.buffer, bytes.byteOffset).getUint32(offset)
};

describe('path rules', () => {
  it.each([
    ['C:\\Music\\a.B.FLAC', 'flac'],
    ['/x/.flac', ''],
    ['/x/flac', ''],
    ['/x/name.', ''],
    ['/dir.old/track', ''],
    ['/x/', ''],
    ['', '']
  ])('fileExtension(%s) is "%s"', (path, expected) => expect(fileExtension(path)).toBe(expected));

  it('tests WAV by the reference, and knows the MIME types of eight extensions', () => {
    expect(isWavItem({ sourceRef: 'a/Track.WAV' })).toBe(true);
    expect(isWavItem({ sourceRef: 'a/track.wav.mp3' })).toBe(false);
    expect(mimeTypeForPath('/a/b.M4A')).toBe('audio/mp4');
    expect(() => mimeTypeForPath('/a/song.ape')).toThrow('Unknown audio extension: .ape');
    expect(() => mimeTypeForPath('/a/song')).toThrow(/^Unknown audio extension: \.$/);
  });

  it.each(['File:///a.flac', 'ftp://host/a.flac', undefined])('refuses the address %s', async (href) => {
    await expect(readTags({ href: href as string, sourceType: 'filesystem' })).rejects.toThrow(
      `Unsupported href | ${href}`
    );
  });

  it.each([
    ['bytes 0-0/1234567', 1234567],
    ['bytes 0-0/*', undefined],
    [undefined, undefined]
  ])('Content-Range %s gives the size %s', (header, size) => expect(sizeFromContentRange(header)).toBe(size));
});

describe('RandomAccessReader', () => {
  const file = Uint8Array.from({ length: 1000 }, (_, i) => i % 256);
  function reader(size?: number) {
    const requests: [number, number][] = [];
    const readAt = async (position: number, length: number) => {
      requests.push([position, length]);
      return file.subarray(position, position + length);
    };
    return { requests, reader: new RandomAccessReader(readAt, { size }) };
  }

  it('reads at the position and moves it by what came; a peek does not move', async () => {
    const { reader: r, requests } = reader(1000);
    const buffer = new Uint8Array(10);
    expect(await r.peekBuffer(buffer, { position: 100 })).toBe(10);
    expect(r.position).toBe(0);
    expect(await r.readBuffer(buffer, { position: 500 })).toBe(10);
    expect(r.position).toBe(510);
    expect(buffer[0]).toBe(500 % 256);
    expect(requests).toEqual([
      [100, 10],
      [500, 10]
    ]);
  });

  it('a short answer is allowed when asked for, else "End of stream"', async () => {
    const { reader: r } = reader(1000);
    expect(await r.readBuffer(new Uint8Array(10), { position: 995, mayBeLess: true })).toBe(5);
    expect(r.position).toBe(1000);
    await expect(r.readToken(UINT32_BE, 998)).rejects.toThrow('End of stream');
    expect(await r.readNumber(UINT32_BE).catch((error) => error.name)).toBe('EndOfStreamError');
  });

  it('skips without a request, never past a known end', async () => {
    const { reader: r, requests } = reader(1000);
    r.setPosition(990);
    expect(await r.ignore(50)).toBe(10);
    expect(r.position).toBe(1000);
    await expect(r.ignore(-1)).rejects.toThrow(new RangeError('ignore length must be >= 0'));
    const unknown = reader(undefined).reader;
    expect(await unknown.ignore(5000)).toBe(5000);
    expect(requests).toEqual([]);
  });

  // a source of 1000 bytes read through a window of 64-byte blocks: each read, and the request
  // it makes (none when the window holds it)
  const windowedReads: [string, [number, number], [number, number] | null][] = [
    ['a small read brings a block past it', [0, 4], [0, 68]],
    ['a read inside the window asks nothing', [10, 2], null],
    ['a read across the end of the window asks only for what it lacks', [60, 20], [68, 76]],
    ['a long read that begins in the window, with a block past it', [100, 300], [144, 320]],
    ['a read in the last block brings that block', [990, 10], [936, 64]],
    ['a read in the last four blocks brings all to the end', [800, 8], [800, 200]],
    ['then the end is held', [950, 8], null],
    ['a read at the end', [1000, 8], null]
  ];

  it('the window answers every read with its bytes, in as few requests as it can', async () => {
    const requests: [number, number][] = [];
    const readAt = windowedReadAt(
      async (position, length) => {
        requests.push([position, length]);
        return file.subarray(position, position + length);
      },
      1000,
      64
    );
    for (const [name, [position, length], request] of windowedReads) {
      const before = requests.length;
      const answer = await readAt(position, length);
      expect([name, Array.from(answer)]).toEqual([name, Array.from(file.subarray(position, position + length))]);
      expect([name, requests.slice(before)]).toEqual([name, request ? [request] : []]);
    }
  });

  // head 0-99 and tail 900-999 held; every kind of read, inside, across and outside the windows
  // (a buffer read answers its count and the bytes it filled)
  type Step = (r: RandomAccessReader) => Promise<unknown>;
  const filled =
    (size: number, read: (r: RandomAccessReader, buffer: Uint8Array) => Promise<number>): Step =>
    async (r) => {
      const buffer = new Uint8Array(size);
      return [await read(r, buffer), Array.from(buffer)];
    };
  const steps: [string, Step][] = [
    ['readBuffer in the head', filled(10, (r, b) => r.readBuffer(b, { position: 20 }))],
    ['readBuffer from the position', filled(6, (r, b) => r.readBuffer(b))],
    ['peekBuffer across the head', filled(30, (r, b) => r.peekBuffer(b, { position: 85 }))],
    ['peekBuffer across byte 600', filled(20, (r, b) => r.peekBuffer(b, { position: 590 }))],
    ['readBuffer between the windows', filled(8, (r, b) => r.readBuffer(b, { position: 500 }))],
    ['readToken in the tail', (r) => r.readToken(UINT32_BE, 950)],
    ['peekToken in the head', (r) => r.peekToken(UINT32_BE, 3)],
    ['readNumber at the position', (r) => r.readNumber(UINT32_BE)],
    ['peekNumber at the position', (r) => r.peekNumber(UINT32_BE)],
    ['readBuffer of part of a length', filled(16, (r, b) => r.readBuffer(b, { position: 40, length: 5 }))],
    ['a short read allowed at the end', filled(10, (r, b) => r.readBuffer(b, { position: 995, mayBeLess: true }))],
    ['a short token at the end', (r) => r.readToken(UINT32_BE, 998)],
    ['a peek past the end', filled(4, (r, b) => r.peekBuffer(b, { position: 1200 }))],
    ['an empty read', filled(0, (r, b) => r.readBuffer(b, { position: 30 }))]
  ];

  // split: head 0-99 and tail 900-999; whole: head 0-599 and tail 600-999, the whole file
  it.each([
    [
      'split',
      100,
      900,
      [
        [85, 30],
        [590, 20],
        [500, 8]
      ]
    ],
    ['whole', 600, 600, []]
  ])(
    'bytes held in memory (%s windows) answer every read as reading them through readAt does, which is asked only for the rest',
    async (_, headLength, tailStart, expected) => {
      const run = async (held: boolean) => {
        const { reader: plain, requests } = reader(1000);
        const windows = { size: 1000, head: file.slice(0, headLength), tail: file.slice(tailStart) };
        const r = held
          ? new RandomAccessReader(
              async (position, length) => {
                requests.push([position, length]);
                return file.subarray(position, position + length);
              },
              { size: 1000 },
              undefined,
              windowsHeldAt(windows)
            )
          : plain;
        const answers: unknown[] = [];
        for (const [name, step] of steps) {
          const answer = await step(r).catch((error: Error) => `${error.name}: ${error.message}`);
          answers.push([name, answer, r.position]);
        }
        return { answers, requests };
      };
      const throughReadAt = await run(false);
      const fromWindows = await run(true);
      expect(fromWindows.answers).toEqual(throughReadAt.answers);
      expect(fromWindows.requests).toEqual(expected);
    }
  );
});
