// Long lists drawn in part, so a list of thousands costs the page what the rows it draws cost.
// Two placements, for two kinds of list:
// - `createListWindow`: a list read from its top in a scroll box (channels, members) draws the
//   items in or near the view. Item heights are measured once drawn (estimated before), so rows of
//   different heights stay in place; spacers above and below keep the scroll range of the whole list.
// - the slice (`follow`, `extend`, `around`): a list read from its end whose rows' heights are
//   unknown until drawn (messages) draws a run of at most WINDOW_MAX rows and no spacers, so no
//   estimate ever moves what the reader sees; the view keeps the reader's place as the run moves.
import { createMemo, createSignal, onCleanup } from 'solid-js';

const OVERSCAN_PX = 320;
const FALLBACK_VIEW_PX = 800;

export interface ListWindow<T> {
  /** The items to draw, in list order. */
  visible: () => T[];
  /** Space above and below the drawn items, in pixels. */
  before: () => number;
  after: () => number;
  /** Ties a drawn item's element to the item, so its real height is used. */
  measure: (el: HTMLElement, item: T) => void;
  /** Follows a scroll box (its ref): its scroll position and height choose the items. */
  attach: (el: HTMLElement) => void;
}

/** `overscan`: pixels drawn beyond the view on either side. */
export function createListWindow<T extends object>(items: () => readonly T[], estimate: (item: T) => number, overscan = OVERSCAN_PX): ListWindow<T> {
  const [scroll, setScroll] = createSignal(0);
  const [view, setView] = createSignal(FALLBACK_VIEW_PX);
  const [version, setVersion] = createSignal(0);
  const heights = new WeakMap<T, number>();
  const observed = new Map<Element, T>();
  let pending = 0;

  // Changes from the observers are applied in the next frame: changing the list inside their
  // callback would resize what they watch in the same frame (the engine reports that as a loop).
  const later = (run: () => void) => {
    if (typeof requestAnimationFrame === 'undefined') return run();
    requestAnimationFrame(run);
  };
  const rows =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) => {
          let changed = false;
          for (const e of entries) {
            const item = observed.get(e.target);
            if (!item) continue;
            const h = Math.round((e.target as HTMLElement).offsetHeight);
            if (h > 0 && heights.get(item) !== h) {
              heights.set(item, h);
              changed = true;
            }
          }
          if (changed && !pending) {
            pending = 1;
            later(() => {
              pending = 0;
              setVersion((v) => v + 1);
            });
          }
        });
  onCleanup(() => rows?.disconnect());

  const layout = createMemo(() => {
    version();
    const list = items();
    const tops = new Array<number>(list.length);
    const sizes = new Array<number>(list.length);
    let y = 0;
    for (let i = 0; i < list.length; i++) {
      const h = heights.get(list[i]) ?? estimate(list[i]);
      tops[i] = y;
      sizes[i] = h;
      y += h;
    }
    return { list, tops, sizes, total: y };
  });

  const range = createMemo(() => {
    const { list, tops, sizes, total } = layout();
    const from = Math.max(0, scroll() - overscan);
    const to = scroll() + view() + overscan;
    // First item whose bottom reaches the range, by binary search over the tops.
    let lo = 0;
    let hi = list.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (tops[mid] + sizes[mid] < from) lo = mid + 1;
      else hi = mid;
    }
    let end = lo;
    while (end < list.length && tops[end] <= to) end++;
    const before = lo < list.length ? tops[lo] : total;
    const after = end > 0 && end <= list.length && end > lo ? total - (tops[end - 1] + sizes[end - 1]) : total - before;
    return { start: lo, end, before, after };
  });

  const visible = createMemo(
    () => {
      const { start, end } = range();
      return layout().list.slice(start, end) as T[];
    },
    [],
    // Same items in the same order: the drawn rows stay as they are.
    { equals: (a, b) => a.length === b.length && a.every((x, i) => x === b[i]) },
  );

  // The scroll box may be made again (the sidebar's server view comes and goes): each one is
  // followed from its ref until it is gone.
  const attach = (el: HTMLElement) => {
    const measureView = () => setView(el.clientHeight || FALLBACK_VIEW_PX);
    setScroll(el.scrollTop);
    measureView();
    const onScroll = () => setScroll(el.scrollTop);
    el.addEventListener('scroll', onScroll, { passive: true });
    const ro = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => later(measureView));
    ro?.observe(el);
    onCleanup(() => {
      el.removeEventListener('scroll', onScroll);
      ro?.disconnect();
    });
  };

  const measure = (el: HTMLElement, item: T) => {
    if (!rows) return;
    observed.set(el, item);
    rows.observe(el);
    onCleanup(() => {
      observed.delete(el);
      rows.unobserve(el);
    });
  };

  return { visible, before: () => range().before, after: () => range().after, measure, attach };
}

// ---- the slice -------------------------------------------------------------------------------
// At most WINDOW_MAX rows of the list, which follows the end when rows arrive, takes in an older
// page asked for from its top, and moves by WINDOW_STEP rows as the reader scrolls. It grows by at
// most WINDOW_STEP rows a change, so no one change makes many rows at once: the view takes an older
// page in over the next frames.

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
  /** The slice reaches the list's end: whatever changes, it still does. */
  atEnd: boolean;
  /** What the list was made from (the search text): another one starts at the end again. */
  key: string;
}

export const EMPTY_RANGE: Range = { start: 0, end: 0, firstId: '', listLastId: '', atEnd: true, key: '' };

type IdAt = (i: number) => string;

function make(start: number, end: number, idAt: IdAt, len: number, key: string): Range {
  return { start, end, firstId: end > start ? idAt(start) : '', listLastId: len ? idAt(len - 1) : '', atEnd: end === len, key };
}

function indexOf(id: string, idAt: IdAt, len: number, hint: number): number {
  if (hint < len && idAt(hint) === id) return hint;
  for (let i = 0; i < len; i++) if (idAt(i) === id) return i;
  return -1;
}

/** Where the row of this id is, searched from the end (where the rows a change moves are). */
function lastIndexOf(id: string, idAt: IdAt, len: number): number {
  for (let i = len - 1; i >= 0; i--) if (idAt(i) === id) return i;
  return -1;
}

/**
 * The slice after the list changed (appends, an older page, removals, rows put in anywhere,
 * another search). A slice that reached the list's end reaches it still, so every row put in
 * before the end is drawn, and one that did not keeps its first row. An older page put in front of
 * a slice that began at the list's start comes in at once if it is at most `step` rows; a longer
 * one the view takes in a step a frame (see `extend`).
 */
export function follow(prev: Range, idAt: IdAt, len: number, key: string, max = WINDOW_MAX, step = WINDOW_STEP, slack = WINDOW_SLACK): Range {
  const atEnd = () => make(Math.max(0, len - max), len, idAt, len, key);
  // From `start` to the end, while that stays within the slack; else the end's own slice.
  const toEnd = (start: number) => (len - start <= max + slack ? make(start, len, idAt, len, key) : atEnd());
  if (len === 0) return make(0, 0, idAt, 0, key);
  if (key !== prev.key || prev.end === prev.start) return atEnd();
  const lastId = idAt(len - 1);
  const at = indexOf(prev.firstId, idAt, len, prev.start);
  // A new last message (sent, received, or the last one removed): the list shows the end, from the
  // first drawn row while the last one before is still there.
  if (lastId !== prev.listLastId) return prev.atEnd && at >= 0 && lastIndexOf(prev.listLastId, idAt, len) >= 0 ? toEnd(at) : atEnd();
  if (at < 0) {
    // The first drawn message went away: keep the place by position.
    const start = Math.min(prev.start, len - 1);
    if (prev.atEnd) return toEnd(start);
    return make(start, Math.min(len, Math.max(start + 1, prev.end - 1)), idAt, len, key);
  }
  const shift = at - prev.start;
  // Rows put in front while the slice began at the list's start: an older page, show it; up to a
  // step at once, more over the next frames (none in the task that brought them).
  const olderPage = prev.start === 0 && shift > 0;
  if (prev.atEnd && !olderPage) return toEnd(at);
  const start = olderPage && shift <= step ? 0 : at;
  let end = Math.min(len, prev.end + shift);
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
