import { createRoot, createSignal } from 'solid-js';
import { describe, expect, it } from 'vitest';
import { around, createListWindow, EMPTY_RANGE, extend, follow, type Range } from './list-window';

const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => `m${from + i}`);
const at = (list: string[]) => (i: number) => list[i];
const slice = (r: Range) => [r.start, r.end];

/** The slice after a change from `before` to `after`, the slice having been `prev` on `before`. */
function step(before: string[], prev: [number, number], after: string[], key = '', max = 10) {
  const r: Range = { start: prev[0], end: prev[1], firstId: before[prev[0]] ?? '', listLastId: before.at(-1) ?? '', atEnd: prev[1] === before.length, key: '' };
  return slice(follow(r, at(after), after.length, key, max, 10, 5));
}

describe('the drawn slice of the message list', () => {
  it.each([
    ['first page of a conversation', [], [0, 0], ids(0, 5), '', [0, 5]],
    ['a first page longer than the slice keeps its end', [], [0, 0], ids(0, 25), '', [15, 25]],
    ['an appended message while following the end', ids(0, 5), [0, 5], ids(0, 6), '', [0, 6]],
    ['appended messages while following the end keep the drawn rows, up to the slack over the size', ids(0, 10), [0, 10], ids(0, 15), '', [0, 15]],
    ['beyond the slack the oldest drawn give way at once', ids(0, 15), [0, 15], ids(0, 16), '', [6, 16]],
    ['an appended message while reading far up goes back to the end', ids(0, 40), [5, 15], ids(0, 41), '', [31, 41]],
    ['an older page asked from the top is drawn, the newest drawn rows give way', ids(50, 60), [0, 10], ids(40, 60), '', [0, 10]],
    ['a longer older page comes in later: the drawn rows stay', ids(50, 60), [0, 10], ids(20, 60), '', [30, 40]],
    ['an older page while the slice starts further down keeps the drawn rows', ids(50, 80), [5, 15], ids(40, 80), '', [15, 25]],
    ['a reaction (same ids) changes nothing', ids(0, 30), [5, 15], ids(0, 30), '', [5, 15]],
    ['a removal before the slice moves it by one', ids(0, 30), [5, 15], ids(0, 30).filter((x) => x !== 'm2'), '', [4, 14]],
    ['removing the first drawn row keeps the place', ids(0, 30), [5, 15], ids(0, 30).filter((x) => x !== 'm5'), '', [5, 14]],
    ['removing the last message follows the end', ids(0, 30), [20, 30], ids(0, 29), '', [19, 29]],
    ['another search starts at the end', ids(0, 30), [5, 15], ids(0, 30), 'hi', [20, 30]],
    ['an emptied list', ids(0, 30), [5, 15], [], '', [0, 0]],
    // Rows put in anywhere before the end of a slice that reached it are drawn, the last unchanged
    // (a catch-up's messages before a row not sent) or not.
    ['rows put in before the last, the slice at the end', ['a', 'b', 'row'], [0, 3], ['a', 'b', 'g1', 'g2', 'row'], '', [0, 5]],
    ['rows put in before the last and a new last, the slice at the end', ['a', 'b', 'c'], [0, 3], ['a', 'x', 'b', 'c', 'd'], '', [0, 5]],
    ['more rows put in before the last than the slack allows: the end', ids(0, 10), [0, 10], [...ids(0, 9), ...ids(100, 110), 'm9'], '', [10, 20]],
    ['a list started anew, the slice at the end', ids(0, 10), [0, 10], ids(50, 58), '', [0, 8]],
    ['rows put in before the last while reading further up: the rows read stay', ids(0, 30), [5, 15], [...ids(0, 29), 'new', 'm29'], '', [5, 15]],
  ])('%s', (_, before, prev, after, key, expected) => {
    expect(step(before as string[], prev as [number, number], after as string[], key as string)).toEqual(expected);
  });

  it('moves by steps towards older or newer rows, within the list and the size', () => {
    const list = ids(0, 100);
    const r = follow(EMPTY_RANGE, at(list), 100, '', 20);
    expect(slice(r)).toEqual([80, 100]);
    const up = extend(r, 'up', at(list), 100, 20, 5);
    expect(slice(up)).toEqual([75, 95]);
    expect(up.firstId).toBe('m75');
    expect(slice(extend(up, 'down', at(list), 100, 20, 5))).toEqual([80, 100]);
    expect(slice(extend({ ...r, start: 2, end: 22 }, 'up', at(list), 100, 20, 5))).toEqual([0, 20]);
    expect(slice(extend(r, 'down', at(list), 100, 20, 5))).toEqual([80, 100]);
  });

  it('centres a jump target, clamped to the list', () => {
    const list = ids(0, 100);
    expect(slice(around(EMPTY_RANGE, 50, at(list), 100, 20))).toEqual([40, 60]);
    expect(slice(around(EMPTY_RANGE, 3, at(list), 100, 20))).toEqual([0, 20]);
    expect(slice(around(EMPTY_RANGE, 99, at(list), 100, 20))).toEqual([80, 100]);
    expect(slice(around(EMPTY_RANGE, 5, at(ids(0, 8)), 8, 20))).toEqual([0, 8]);
  });
});

describe('the window over a list read from its top', () => {
  // Rows of 20 px, every tenth a heading of 40; the view is the fallback height of 800 px.
  const rows = Array.from({ length: 500 }, (_, i) => ({ i, head: i % 10 === 0 }));
  const px = (r: { head: boolean }) => (r.head ? 40 : 20);
  const total = rows.reduce((sum, r) => sum + px(r), 0);

  function setUp(overscan?: number) {
    const [list, setList] = createSignal(rows);
    const box = document.createElement('div');
    const scrollTo = (y: number) => {
      Object.defineProperty(box, 'scrollTop', { value: y, configurable: true });
      box.dispatchEvent(new Event('scroll'));
    };
    let dispose!: () => void;
    const win = createRoot((d) => {
      dispose = d;
      const w = createListWindow(list, px, overscan);
      w.attach(box);
      return w;
    });
    const drawn = () => win.visible().map((r) => r.i);
    return { win, drawn, scrollTo, setList, dispose };
  }

  it.each([
    ['at the top', 0, undefined, 0, 51],
    ['a little down', 300, undefined, 0, 65],
    ['far down', 5000, undefined, 211, 279],
    ['far down with less drawn beyond the view', 5000, 0, 226, 264],
    ['at the end', total - 800, undefined, 448, 500],
  ])('draws the rows in or near the view: %s', (_, y, overscan, first, end) => {
    const { win, drawn, scrollTo, dispose } = setUp(overscan);
    scrollTo(y);
    expect([drawn()[0], drawn().at(-1)! + 1]).toEqual([first, end]);
    // The spacers and the drawn rows make up the whole list.
    const inView = win.visible().reduce((sum, r) => sum + px(r), 0);
    expect(win.before() + inView + win.after()).toBe(total);
    expect(win.before()).toBe(rows.slice(0, first).reduce((sum, r) => sum + px(r), 0));
    dispose();
  });

  it('keeps the same items while the scroll stays within them, and follows a changed list', () => {
    const { win, scrollTo, setList, dispose } = setUp();
    const before = win.visible();
    scrollTo(5);
    expect(win.visible()).toBe(before);
    setList(rows.slice(0, 20));
    expect(win.visible()).toHaveLength(20);
    expect(win.after()).toBe(0);
    dispose();
  });
});
