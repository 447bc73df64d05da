// Waiting for the window to draw, so that background work yields to the frame the user sees.

/**
 * Settles once the next frame has been drawn: a task queued from an animation frame runs once that
 * frame is painted. With `longest`, a window that draws no frames (hidden) waits at most that many
 * ms; without it, until a frame is drawn. Where no frames are drawn at all (outside a page), it
 * settles at once.
 */
export function afterNextPaint(longest?: number): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      resolve();
      return;
    }
    const timer = longest === undefined ? undefined : setTimeout(resolve, longest);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0)
    );
  });
}

let firstPageWasShown: () => void = () => {};
const firstPageShown = new Promise<void>((shown) => (firstPageWasShown = shown));

/**
 * Told by the first page once its own content has been drawn (the home page's albums): the
 * start-up work that would compete with its reads waits for it. Later calls change nothing.
 */
export function noteFirstPageShown(): void {
  firstPageWasShown();
}

/** Settles once the first page has told that its content is drawn, or after `longest` ms (a page that does not tell). */
export function afterFirstPageShown(longest: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, longest);
    void firstPageShown.then(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}
