// Which rows of a grid of equal cards to draw for a scroll position: the rows in view and a
// margin above and below; the rows left out are kept as empty space so the grid's height (and
// with it the scroll bar and the scroll position) stays that of the whole list.

/** The grid's layout as measured in the page: cards per row and the distance from one row to the next. */
export interface GridGeometry {
  columns: number;
  /** A card's height plus the gap between rows. */
  rowPitch: number;
  /** The gap between rows (the last row has none below it). */
  rowGap: number;
}

/** The visible part of the scroll container, in the grid's own coordinates (0 = the grid's top). */
export interface GridView {
  top: number;
  height: number;
}

/** The cards to draw, `start` to `end` (end excluded), and the space kept above and below them. */
export interface GridWindow {
  start: number;
  end: number;
  topSpace: number;
  bottomSpace: number;
}

/** The margin drawn above and below the view: half a view, at least one row. */
export const marginOf = (geometry: GridGeometry, view: GridView) => Math.max(geometry.rowPitch, view.height / 2);

/** The rows of `count` cards that meet the view widened by `margin`; at least one row while there are cards. */
export function gridWindow(
  count: number,
  geometry: GridGeometry,
  view: GridView,
  margin = marginOf(geometry, view)
): GridWindow {
  const columns = Math.max(1, Math.floor(geometry.columns));
  const rows = Math.ceil(count / columns);
  if (rows === 0 || !(geometry.rowPitch > 0)) return { start: 0, end: count, topSpace: 0, bottomSpace: 0 };
  const pitch = geometry.rowPitch;
  // a view wholly above or below the grid still draws the row nearest to it
  const firstRow = Math.min(rows - 1, Math.max(0, Math.floor((view.top - margin) / pitch)));
  const lastRow = Math.min(rows, Math.max(firstRow + 1, Math.ceil((view.top + view.height + margin) / pitch)));
  return {
    start: firstRow * columns,
    end: Math.min(count, lastRow * columns),
    topSpace: firstRow * pitch,
    bottomSpace: (rows - lastRow) * pitch
  };
}

/** The height of the whole grid of `count` cards. */
export function gridHeight(count: number, geometry: GridGeometry): number {
  const rows = Math.ceil(count / Math.max(1, Math.floor(geometry.columns)));
  return rows === 0 ? 0 : rows * geometry.rowPitch - geometry.rowGap;
}

/** Whether the grid's end lies within `distance` below the view: time to read the next page. */
export function nearEnd(count: number, geometry: GridGeometry, view: GridView, distance: number): boolean {
  return view.top + view.height + distance >= gridHeight(count, geometry);
}
