// Which slice of the shown messages the list draws: at most WINDOW_MAX rows, so a long history
// costs the page the same as a short one. The slice follows the end when messages arrive, takes
// in an older page asked for from its top, and moves by WINDOW_STEP rows as the reader scrolls.
// It grows by at most WINDOW_STEP rows a change, so no one change makes many rows at once: the
// view takes an older page in over the next frames.

export const WINDOW_MAX = 200;
export const WINDOW_STEP = 10;
/**
 * Following the end, the slice keeps its start as messages arrive until it is this many rows over
 * WINDOW_MAX, then gives up that many of its oldest at once: rows that stay where they are cost
 * the engine no repaint, rows that all move up by a few each time cost it every one.
 */
export const WINDOW_SLACK = 50;

export interface Range {
  start: number;
  end: number;
  /** Ids of the first and last drawn message, and of the list's last one, to follow changes by. */
  firstId: string;
  listLastId: string;
  /** What the list was made from (the search text): another one starts at the end again. */
  key: string;
}

export const EMPTY_RANGE: Range = { start: 0, end: 0, firstId: '', listLastId: '', key: '' };

type IdAt = (i: number) => string;

function make(start: number, end: number, idAt: IdAt, len: number, key: string): Range {
  return { start, end, firstId: end > start ? idAt(start) : '', listLastId: len ? idAt(len - 1) : '', key };
}

function indexOf(id: string, idAt: IdAt, len: number, hint: number): number {
  if (hint < len && idAt(hint) === id) return hint;
  for (let i = 0; i < len; i++) if (idAt(i) === id) return i;
  return -1;
}

/**
 * The slice after the list changed (appends, an older page, removals, another search). An older
 * page put in front of a slice that began at the list's start comes in at once if it is at most
 * `step` rows; a longer one the view takes in a step a frame (see `extend`).
 */
export function follow(prev: Range, idAt: IdAt, len: number, key: string, max = WINDOW_MAX, step = WINDOW_STEP, slack = WINDOW_SLACK): Range {
  const atEnd = () => make(Math.max(0, len - max), len, idAt, len, key);
  if (len === 0) return make(0, 0, idAt, 0, key);
  if (key !== prev.key || prev.end === prev.start) return atEnd();
  const lastId = idAt(len - 1);
  const at = indexOf(prev.firstId, idAt, len, prev.start);
  // A new last message (sent, received, or the last one removed): the list shows the end.
  if (lastId !== prev.listLastId) {
    const lastDrawn = at + prev.end - prev.start - 1;
    const followed = at >= 0 && lastDrawn < len && idAt(lastDrawn) === prev.listLastId;
    return followed && len - at <= max + slack ? make(at, len, idAt, len, key) : atEnd();
  }
  let start: number;
  let end: number;
  if (at < 0) {
    // The first drawn message went away: keep the place by position.
    start = Math.min(prev.start, len - 1);
    end = Math.min(len, Math.max(start + 1, prev.end - 1));
  } else {
    const shift = at - prev.start;
    // Rows put in front while the slice began at the list's start: an older page, show it; up to a
    // step at once, more over the next frames (none in the task that brought them).
    start = prev.start === 0 && shift > 0 && shift <= step ? 0 : at;
    end = Math.min(len, prev.end + shift);
  }
  if (end - start > max) end = start + max;
  return make(start, end, idAt, len, key);
}

/** The slice moved towards older (up) or newer (down) messages by one step. */
export function extend(prev: Range, direction: 'up' | 'down', idAt: IdAt, len: number, max = WINDOW_MAX, step = WINDOW_STEP): Range {
  let { start, end } = prev;
  if (direction === 'up') {
    start = Math.max(0, start - step);
    if (end - start > max) end = start + max;
  } else {
    end = Math.min(len, end + step);
    if (end - start > max) start = end - max;
  }
  return make(start, end, idAt, len, prev.key);
}

/** A slice with the message at `index` in its middle. */
export function around(prev: Range, index: number, idAt: IdAt, len: number, max = WINDOW_MAX): Range {
  const start = Math.max(0, Math.min(index - Math.floor(max / 2), len - max));
  return make(start, Math.min(len, start + max), idAt, len, prev.key);
}
