/** The figures the icon font has no glyph for, drawn by Icon as lines on its 24-unit grid. */
export const DRAWINGS = ['speaker', 'magnifier', 'add-to-queue', 'musicbrainz'] as const;
export type Drawing = (typeof DRAWINGS)[number];
