// Which of the shown messages the list draws, and the reader's place in it: the slice (see
// core/ui/list-window.ts) follows the list's changes and the reader's scrolling, rows put in or
// taken out above the reader leave what they read where it was, and new messages keep the list at
// its end.
import { createComputed, createEffect, createMemo, createSignal, on, onCleanup, untrack } from 'solid-js';
import { around, EMPTY_RANGE, extend, follow, type Range } from '../../core/ui/list-window';
import type { MessageSeq } from '../history';
import { messageHistory } from '../state';

/** The drawn slice of `shown` (made from the search text `search`) in the list element given to `ref`. */
export function createMessageWindow(shown: () => MessageSeq, search: () => string) {
  let list: HTMLDivElement | undefined;
  let lastId = '';

  // The drawn slice of the shown messages (see core/ui/list-window.ts).
  const [range, setRange] = createSignal<Range>(EMPTY_RANGE);
  const idAt = (list: MessageSeq) => (i: number) => list.at(i)!.id;
  // A row kept in place while rows are put in or taken out above it: the slice's scroll position
  // is the reader's, not the engine's (overflow-anchor is off on the list).
  let anchor: { el: HTMLElement; top: number } | null = null;
  const holdPosition = () => {
    anchor = null;
    if (!list) return;
    for (const el of list.querySelectorAll<HTMLElement>(':scope > [data-message-id]')) {
      if (el.offsetTop + el.offsetHeight > list.scrollTop) {
        anchor = { el, top: el.offsetTop - list.scrollTop };
        return;
      }
    }
  };
  const restorePosition = () => {
    const a = anchor;
    anchor = null;
    if (a && list && a.el.isConnected) list.scrollTop = a.el.offsetTop - a.top;
  };
  // An older page comes into the slice one step a frame, so no frame makes the whole page's rows.
  let takingIn = false;
  let takeInFrame = 0;
  const takeIn = () => {
    takeInFrame = 0;
    const r = untrack(range);
    if (!takingIn || r.start === 0) {
      takingIn = false;
      return;
    }
    const list = untrack(shown);
    holdPosition();
    setRange(extend(r, 'up', idAt(list), list.length));
    if (untrack(range).start > 0) takeInFrame = requestAnimationFrame(takeIn);
    else takingIn = false;
  };
  onCleanup(() => cancelAnimationFrame(takeInFrame));
  createComputed(
    on([shown, search], ([list, q]) => {
      const prev = untrack(range);
      const next = untrack(() => follow(prev, idAt(list), list.length, q.trim().toLowerCase()));
      const kept = next.listLastId === prev.listLastId && next.key === prev.key;
      // Following the end scrolls there; any other move of the slice keeps the reader's place.
      if (kept && (next.start !== prev.start || next.firstId !== prev.firstId)) holdPosition();
      setRange(next);
      // The slice began at the list's start and does no more: an older page, the rest of it to come.
      takingIn = kept && prev.start === 0 && next.start > 0;
      if (takingIn && !takeInFrame) takeInFrame = requestAnimationFrame(takeIn);
    }),
  );
  const visible = createMemo(() => {
    const r = range();
    return shown().slice(r.start, r.end);
  });
  createEffect(on(visible, () => restorePosition(), { defer: true }));

  const EDGE_PX = 600;
  const onScroll = () => {
    if (!list || anchor || takingIn) return;
    const r = range();
    const len = untrack(shown).length;
    let dir: 'up' | 'down' | null = null;
    if (list.scrollTop < EDGE_PX && r.start > 0) dir = 'up';
    else if (list.scrollHeight - list.scrollTop - list.clientHeight < EDGE_PX && r.end < len) dir = 'down';
    if (!dir) return;
    holdPosition();
    setRange(extend(r, dir, idAt(untrack(shown)), len));
  };

  // Pictures and fonts may still change the height after the first frame: the list keeps to its
  // end for a few frames, one pending chain however many messages arrive.
  let endFrames = 0;
  const endTick = () => {
    if (list) list.scrollTop = list.scrollHeight;
    if (--endFrames > 0) requestAnimationFrame(endTick);
  };
  const followEnd = () => {
    if (endFrames <= 0) requestAnimationFrame(endTick);
    endFrames = 3;
  };
  createEffect(
    on(
      () => messageHistory.list().at(-1),
      (last) => {
        if (!last || last.id === lastId) return;
        lastId = last.id;
        anchor = null;
        followEnd();
      },
    ),
  );

  const jump = (id: string) => {
    const list = shown();
    let index = list.length - 1;
    while (index >= 0 && list.at(index)!.id !== id) index--;
    if (index < 0) return;
    const r = range();
    if (index < r.start || index >= r.end) {
      anchor = null;
      setRange(around(r, index, idAt(list), list.length));
    }
    const el = document.getElementById(`msg-${id}`);
    if (!el) return;
    el.scrollIntoView({ behavior: 'smooth', block: 'center' });
    el.classList.add('bg-gold/20');
    setTimeout(() => el.classList.remove('bg-gold/20'), 1500);
  };
  return { range, visible, jump, onScroll, ref: (el: HTMLDivElement) => void (list = el) };
}
