// A long list in a scroll box that draws only the items in or near the view. Item heights are
// measured once drawn (estimated before), so rows of different heights stay in place; spacers
// above and below keep the scroll range of the whole list.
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

export function createListWindow<T extends object>(items: () => readonly T[], estimate: (item: T) => number): ListWindow<T> {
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
    const from = Math.max(0, scroll() - OVERSCAN_PX);
    const to = scroll() + view() + OVERSCAN_PX;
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
