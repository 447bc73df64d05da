import { describe, expect, it } from 'vitest';
import { gridHeight, gridWindow, marginOf, nearEnd, type GridGeometry, type GridView } from './gridWindow';

const geometry = (columns: number, rowPitch = 100, rowGap = 16): GridGeometry => ({ columns, rowPitch, rowGap });
const view = (top: number, height = 400): GridView => ({ top, height });

describe('the rows drawn for a scroll position', () => {
  // pitch 100 and a view of 400: a margin of 200 above and below
  it.each([
    ['the grid at the view top', 600, 5, view(0), { start: 0, end: 30, topSpace: 0, bottomSpace: 11_400 }],
    ['the grid below a header', 600, 5, view(-300), { start: 0, end: 15, topSpace: 0, bottomSpace: 11_700 }],
    ['scrolled far', 600, 5, view(5000), { start: 240, end: 280, topSpace: 4800, bottomSpace: 6400 }],
    ['the same offset in 3 columns', 600, 3, view(5000), { start: 144, end: 168, topSpace: 4800, bottomSpace: 14_400 }],
    // 121 rows, the last holding 3 cards; the view at the grid's end
    ['the last page', 603, 5, view(12_084 - 400), { start: 570, end: 603, topSpace: 11_400, bottomSpace: 0 }],
    ['a view past the end', 603, 5, view(50_000), { start: 600, end: 603, topSpace: 12_000, bottomSpace: 0 }],
    ['no albums', 0, 5, view(0), { start: 0, end: 0, topSpace: 0, bottomSpace: 0 }],
    ['one album', 1, 5, view(0), { start: 0, end: 1, topSpace: 0, bottomSpace: 0 }],
    ['fewer albums than columns, scrolled', 3, 5, view(900), { start: 0, end: 3, topSpace: 0, bottomSpace: 0 }]
  ])('%s', (_, count, columns, seen, expected) => {
    expect(gridWindow(count, geometry(columns), seen)).toEqual(expected);
  });

  it('a resize to other columns and card sizes still fills the view and keeps the whole height', () => {
    for (const [columns, pitch] of [
      [1, 420],
      [2, 310],
      [3, 250],
      [5, 190],
      [6, 160],
      [30, 70]
    ]) {
      for (const count of [1, 19, 20, 21, 600, 601]) {
        const rows = Math.ceil(count / columns);
        for (const top of [-250, 0, 1234.5, 7777, rows * pitch - 300]) {
          const shape = geometry(columns, pitch);
          const seen = view(top, 700);
          const drawn = gridWindow(count, shape, seen);
          const drawnRows = Math.ceil((drawn.end - drawn.start) / columns);
          const label = `${count} albums, ${columns} columns, top ${top}`;
          expect(drawn.start % columns, label).toBe(0);
          expect(drawn.topSpace + drawnRows * pitch + drawn.bottomSpace, label).toBe(rows * pitch);
          // every row that meets the view is drawn
          const firstSeen = Math.max(0, Math.floor(top / pitch));
          const lastSeen = Math.min(rows - 1, Math.floor((top + seen.height - 1) / pitch));
          if (lastSeen >= firstSeen) {
            expect(drawn.start, label).toBeLessThanOrEqual(firstSeen * columns);
            expect(drawn.end, label).toBeGreaterThanOrEqual(Math.min(count, (lastSeen + 1) * columns));
          }
          // and no more than the view with its margins
          const margin = marginOf(shape, seen);
          expect(drawnRows, label).toBeLessThanOrEqual(Math.ceil((seen.height + 2 * margin) / pitch) + 1);
        }
      }
    }
  });
});

describe('the grid end near the view', () => {
  // 40 albums in 5 columns: 8 rows, 784 high
  it.each([
    [40, view(0), false],
    [40, view(184), true],
    [40, view(183), false],
    [0, view(0), true]
  ])('%i albums, view at %j: %s', (count, seen, due) => {
    expect(nearEnd(count, geometry(5), seen, 200)).toBe(due);
  });

  it('the whole height has no gap under its last row', () => {
    expect(gridHeight(40, geometry(5))).toBe(784);
    expect(gridHeight(41, geometry(5))).toBe(884);
    expect(gridHeight(0, geometry(5))).toBe(0);
  });
});
