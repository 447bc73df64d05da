// A tag worker answers the page only what the records take of a parse: the records built from its
// answer are the ones built from the whole parse, field for field, and a file without audio keeps
// the parser's warnings that its failure names.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { parseFile } from 'music-metadata';
import { makeCorruptFile, makeTrack } from '../../../tests/fixtures/audioLibrary';
import { readTrackRecords } from '../cataloguing/trackRecords';
import { tagAnswer, tagReadOptions } from './readTags';

let root: string;
beforeAll(() => {
  root = mkdtempSync(join(tmpdir(), 'korvel-answer-'));
});
afterAll(() => rmSync(root, { recursive: true, force: true }));

const tags = {
  title: 'Ünïcode Title',
  artist: 'Ärtist',
  album_artist: 'Ålbum Ärtist',
  album: 'Albüm',
  track: '3/9',
  disc: '2/2',
  date: '2001',
  genre: 'Jazz',
  LYRICS: '[00:01.00]Første linje'
};

const context = { sourceId: 'filesystem::lib::/music/Albüm', libraryId: 'lib' };

describe('the tag answer of a worker', () => {
  it.each(['mp3', 'flac', 'ogg', 'opus', 'm4a', 'wma'])(
    'gives a .%s file the same track, cover and lyrics records as the whole parse',
    async (extension) => {
      const path = join(root, `track.${extension}`);
      makeTrack(path, { file: '', seconds: 1, tags });
      const whole = await parseFile(path, tagReadOptions());
      const answer = tagAnswer(whole);
      // a copy as the page receives it from the worker
      const received = structuredClone(answer);
      const source = { href: `file://${path}`, sourceRef: path, sourceTrackId: path, sourceType: 'filesystem' };
      expect(readTrackRecords({ data: received, source, context })).toStrictEqual(
        readTrackRecords({ data: whole, source, context })
      );
      expect(received.format.container).toBe(whole.format.container);
      expect(Object.keys(received.format).length).toBeLessThan(Object.keys(whole.format).length);
    }
  );

  it("keeps the parser's warnings of a file in which it found no audio", async () => {
    const path = join(root, 'noise.mp3');
    makeCorruptFile(path);
    const whole = await parseFile(path, tagReadOptions());
    expect(whole.format.container ?? whole.format.codec).toBeUndefined();
    expect(tagAnswer(whole).quality.warnings).toEqual(whole.quality.warnings);
  });
});
