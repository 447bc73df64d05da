// The window benchmark's folder library: albums of short tracks in six formats, with titles,
// artists and albums drawn from a small vocabulary so searches by word find a few dozen tracks
// each. Each format's track is encoded once; every file is a stream copy of it with fresh tags.
// One ffmpeg process writes a hundred files (its start-up is most of the cost), several at once.
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { makeTrack, type Extension } from '../../tests/fixtures/audioLibrary';

const run = promisify(execFile);
const FORMATS: Extension[] = ['flac', 'mp3', 'ogg', 'm4a', 'opus', 'wma'];
const WORDS = (
  'amber river night falling glass harbor silver morning echo velvet winter garden paper stone ' +
  'crimson shadow lantern ocean summer hollow thunder meadow mirror copper violet desert island ' +
  'golden frozen quiet wild distant electric broken gentle hidden burning northern secret'
).split(' ');

let seed = 11;
const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
const words = (count: number) => Array.from({ length: count }, () => WORDS[Math.floor(random() * WORDS.length)]);
const titleCase = (list: string[]) => list.map((w) => w[0].toUpperCase() + w.slice(1)).join(' ');

/** `first`: the number of the first album, so that a second library's albums are other albums. */
export async function makeWindowLibrary(root: string, albums: number, perAlbum: number, first = 0): Promise<void> {
  const templates = new Map<Extension, string>();
  for (const extension of FORMATS) {
    // beside the library, not in it: a folder of it would be scanned as one more album
    const template = join(`${root}.templates`, `t.${extension}`);
    makeTrack(template, { file: '', seconds: 1 });
    templates.set(extension, template);
  }
  // one job per format and run of ten albums: a list of outputs, each with its own options
  const jobs = new Map<string, string[]>();
  for (let a = first; a < first + albums; a++) {
    const extension = FORMATS[a % FORMATS.length];
    const artist = `${titleCase(words(2))} ${a % 400}`;
    const album = `${titleCase(words(2))} ${a}`;
    const folder = join(root, artist, album);
    mkdirSync(folder, { recursive: true });
    // titles differ within an album: two tracks alike in title, album and artist are one track
    // told apart only by its number, which no real album has by the hundred
    const titles = new Set<string>();
    for (let t = 1; t <= perAlbum; t++) {
      let title: string;
      do title = titleCase(words(1 + Math.floor(random() * 3)));
      while (titles.has(title));
      titles.add(title);
      const tags = {
        title,
        artist,
        album_artist: artist,
        album,
        track: `${t}/${perAlbum}`,
        date: String(1960 + (a % 60)),
        genre: ['Rock', 'Jazz', 'Electronic', 'Folk'][a % 4]
      };
      const key = `${extension}:${Math.floor(a / (FORMATS.length * 10))}`;
      if (!jobs.has(key)) jobs.set(key, ['-loglevel', 'error', '-y', '-i', templates.get(extension)!]);
      const args = jobs.get(key)!;
      args.push('-map', '0', '-c', 'copy');
      if (extension === 'mp3') args.push('-id3v2_version', '3');
      for (const [name, value] of Object.entries(tags)) args.push('-metadata', `${name}=${value}`);
      args.push(join(folder, `${String(t).padStart(2, '0')} ${title}.${extension}`));
    }
  }
  const pending = [...jobs.values()];
  const worker = async () => {
    for (let job = pending.shift(); job; job = pending.shift()) await run('ffmpeg', job, { maxBuffer: 1 << 24 });
  };
  await Promise.all(cpus().map(worker));
  writeFileSync(join(root, '.complete'), String(albums * perAlbum));
}
