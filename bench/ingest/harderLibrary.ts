// A folder library closer to a real one than the small-file library of the other benchmarks:
// 3-second tracks, FLAC at 96 kHz, WAV albums (stored as placeholders, never read), every fifth
// album split over two disc folders, compilations and non-ASCII tags. Each format's tone is
// encoded once (cached by the fixture cache), every track is a stream copy with its own tags.
import { mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ffmpegCached, ffmpegCachedAsync, inBatches, retaggedCopyArgs } from '../../tests/fixtures/audioLibrary';

const SECONDS = 3;
const FORMATS = ['flac', 'mp3', 'ogg', 'm4a', 'opus', 'wma', 'wav'] as const;
type Format = (typeof FORMATS)[number];

const ENCODINGS: Record<Format, { rate: number; codec: string[] }> = {
  flac: { rate: 96000, codec: ['-c:a', 'flac', '-sample_fmt', 's32'] },
  mp3: {
    rate: 44100,
    codec: ['-c:a', 'libmp3lame', '-b:a', '128k', '-id3v2_version', '3']
  },
  ogg: { rate: 44100, codec: ['-c:a', 'libvorbis', '-q:a', '2'] },
  m4a: { rate: 44100, codec: ['-c:a', 'aac', '-b:a', '128k'] },
  opus: { rate: 48000, codec: ['-c:a', 'libopus', '-b:a', '64k'] },
  wma: { rate: 44100, codec: ['-c:a', 'wmav2', '-b:a', '128k'] },
  wav: { rate: 44100, codec: ['-c:a', 'pcm_s16le'] }
};

const NAMES = ['Ærøskøbing', 'Ünïcødé Ensemble', 'Café Tacvba', 'Sigur Rós', 'Björk', 'Mötley', 'Żółć', 'Łódź Trio'];

function template(root: string, format: Format): string {
  const { rate, codec } = ENCODINGS[format];
  // beside the library, not in it: the ingestion would read them as one more album
  const path = join(`${root}.templates`, `t.${format}`);
  ffmpegCached(
    [],
    ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${SECONDS}:sample_rate=${rate}`, ...codec, '-ac', '2'],
    path
  );
  return path;
}

/** The files below a folder, its hidden entries left out. */
export function files(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (name.startsWith('.')) return [];
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

export const extensionOf = (path: string) => path.slice(path.lastIndexOf('.') + 1).toLowerCase();

export async function makeHarderLibrary(root: string, albums = 200, perAlbum = 10): Promise<{ tracks: number }> {
  const templates = new Map(FORMATS.map((format) => [format, template(root, format)]));
  const copies: {
    template: string;
    tags: Record<string, string>;
    path: string;
  }[] = [];
  for (let a = 0; a < albums; a++) {
    const format = FORMATS[a % FORMATS.length];
    const artist = `${NAMES[a % NAMES.length]} ${a % 37}`;
    const compilation = a % 9 === 4;
    const album = `Album ${a} – ${NAMES[(a + 3) % NAMES.length]}`;
    const twoDiscs = a % 5 === 2;
    const base = join(root, compilation ? 'Various Artists' : artist, album);
    for (let t = 1; t <= perAlbum; t++) {
      const disc = twoDiscs && t > perAlbum / 2 ? 2 : 1;
      const onDisc = twoDiscs && disc === 2 ? t - Math.floor(perAlbum / 2) : t;
      const folder = twoDiscs ? join(base, `CD${disc}`) : base;
      mkdirSync(folder, { recursive: true });
      const trackArtist = compilation ? `${NAMES[t % NAMES.length]} ${t}` : artist;
      const tags: Record<string, string> = {
        title: `Track ${t} – ${NAMES[(a + t) % NAMES.length]}`,
        artist: trackArtist,
        album_artist: compilation ? 'Various Artists' : artist,
        album,
        track: `${onDisc}/${twoDiscs ? Math.ceil(perAlbum / 2) : perAlbum}`,
        disc: twoDiscs ? `${disc}/2` : '1/1',
        date: String(1960 + (a % 60)),
        genre: ['Rock', 'Jazz', 'Electronic', 'Folk'][a % 4]
      };
      if (compilation) tags.compilation = '1';
      copies.push({
        template: templates.get(format)!,
        tags,
        path: join(folder, `${String(onDisc).padStart(2, '0')} Track ${t}.${format}`)
      });
    }
  }
  await inBatches(copies, 8, ({ template, tags, path }) =>
    ffmpegCachedAsync([template], retaggedCopyArgs(template, tags), path)
  );
  writeFileSync(join(root, '.complete'), `${copies.length}\n`);
  return { tracks: copies.length };
}
