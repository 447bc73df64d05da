// The lyrics lookup.
export { lookupLyrics, type LyricsAnswer } from './lookupLyrics';
