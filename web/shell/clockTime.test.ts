import { describe, expect, test } from 'vitest';
import { fromUpnpTime, parseClockTime, parsePlaybackTime } from './clockTime';

const refused = 'refused';

// Every form the player state, the renderers and the seek targets have been seen to carry, with
// what each reader makes of it: the clock text's seconds, a renderer's whole seconds, and the
// seek target (an empty text or a non-number is refused there).
describe('clock texts', () => {
  test.each([
    // text, parseClockTime, fromUpnpTime, parsePlaybackTime
    [undefined, 0, 0, undefined],
    [null, 0, 0, undefined],
    ['', 0, 0, refused],
    ['  ', 0, 0, refused],
    ['7', 7, 7, 7],
    ['42', 42, 42, 42],
    ['3:07', 187, 187, 187],
    ['00:00', 0, 0, 0],
    ['01:05', 65, 65, 65],
    ['02:05', 125, 125, 125],
    ['1:02:05', 3725, 3725, 3725],
    ['01:02:03', 3723, 3723, 3723],
    ['0:01:05.5', 65.5, 65, 65.5],
    ['0:00:03.750', 3.75, 3, 3.75],
    ['1:02:03.5', 3723.5, 3723, 3723.5],
    ['100:00:00', 360_000, 360_000, 360_000],
    ['123:04:05.250', 443_045.25, 443_045, 443_045.25],
    ['1:2:3', 3723, 3723, 3723],
    ['1:60:00', 7200, 7200, 7200],
    [' 1:02:03 ', 3723, 3723, 3723],
    ['00::01', 1, 1, 1],
    // parts before the hours are not read
    ['9:01:02:03', 3723, 3723, 3723],
    ['1:00:00:00', 0, 0, 0],
    ['1:xx', NaN, NaN, refused],
    ['a:00:00', NaN, NaN, refused],
    ['NOT_IMPLEMENTED', NaN, NaN, refused],
    ['Infinity', NaN, NaN, refused]
  ])('%j', (text, seconds, whole, seek) => {
    expect(parseClockTime(text)).toBe(seconds);
    expect(fromUpnpTime(text)).toBe(whole);
    if (seek === undefined) return;
    if (seek === refused) expect(() => parsePlaybackTime(text as string)).toThrow(`Invalid playback time: ${text}`);
    else expect(parsePlaybackTime(text as string)).toBe(seek);
  });
});
