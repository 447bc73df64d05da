import { describe, expect, it } from 'vitest';
import {
  clampSeek,
  elapsedSeconds,
  formatLine,
  lengthLabel,
  lengthSeconds,
  pointerSeconds,
  shortClock,
  SEEK_STEP_SECONDS
} from './nowPlaying';

describe('now-playing values', () => {
  it.each([
    ['00:03:25', '03:25'],
    ['0:03:25', '3:25'],
    ['01:03:25', '01:03:25'],
    ['1:03:25', '1:03:25'],
    ['00:00', '00']
  ])('the clock %s shows as %s', (text, shown) => expect(shortClock(text)).toBe(shown));

  it('takes the length from the item, else from the duration text', () => {
    expect(lengthSeconds({ duration: 215 }, '00:10')).toBe(215);
    expect(lengthSeconds({ duration: 0 }, '01:00')).toBe(60);
    expect(lengthSeconds(undefined, '00:00')).toBe(0);
    expect(lengthLabel({ duration: 215 }, '00:10')).toBe('03:35');
    expect(lengthLabel({}, '00:04:10')).toBe('04:10');
    expect(lengthLabel(undefined, '00:04:10')).toBe('');
    expect(elapsedSeconds('0:01:05.5')).toBe(65.5);
    expect(elapsedSeconds('garbage')).toBe(0);
  });

  it.each([
    [{ codec: 'FLAC', sampleRate: 44100, bitRate: 1411200 }, 'FLAC - 44.1KHz - 1411Kbits'],
    [{ codec: 'PCM' }, 'PCM - 0.0KHz - 0Kbits'],
    [{ codec: 'MPEG 1 Layer 3', sampleRate: 48000, bitRate: 320999 }, 'MP3 - 48.0KHz - 320Kbits'],
    [{ codec: 'weird', sampleRate: 'x' }, 'WEIRD - 0.0KHz - 0Kbits'],
    [undefined, '']
  ])('format line of %o is %s', (item, line) => expect(formatLine(item)).toBe(line));
});

describe('seek targets', () => {
  const bar = { left: 100, width: 200 };
  it.each([
    [100, 0],
    [150, 45],
    [300, 180],
    [20, 0], // dragged past the left edge
    [900, 180] // and past the right
  ])('pointer at x=%i on a 180 s track seeks to %i s', (x, seconds) =>
    expect(pointerSeconds(x, bar, 180)).toBe(seconds)
  );

  it('keeps the ten-second steps inside the track', () => {
    expect(clampSeek(4 - SEEK_STEP_SECONDS, 180)).toBe(0);
    expect(clampSeek(175 + SEEK_STEP_SECONDS, 180)).toBe(180);
    expect(clampSeek(30 + SEEK_STEP_SECONDS, 180)).toBe(40);
    // without a length every seek goes to 0
    expect(clampSeek(pointerSeconds(250, bar, 0) + SEEK_STEP_SECONDS, 0)).toBe(0);
    expect(pointerSeconds(150, { left: 0, width: 0 }, 100)).toBe(0);
  });
});
