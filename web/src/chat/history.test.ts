import { createComputed, createRoot } from 'solid-js';
import { describe, expect, it } from 'vitest';
import type { Message } from '@shared/records';
import { createHistory, type MessageHistory } from './history';

const msg = (id: string, content = id): Message => ({ id, channelId: 'c1', authorId: 'u2', content, createdAt: '2026-01-01T10:00:00.000Z' });
const list = (ids: string) =>
  ids
    .split(' ')
    .filter(Boolean)
    .map((id) => msg(id));

type Step = (h: MessageHistory) => unknown;
const reset =
  (ids: string): Step =>
  (h) =>
    h.reset(list(ids));
const prepend =
  (ids: string): Step =>
  (h) =>
    h.prepend(list(ids));
const append =
  (ids: string): Step =>
  (h) =>
    h.append(list(ids));
const edit =
  (id: string): Step =>
  (h) =>
    h.replace(id, (m) => ({ ...m, content: `${id}*` }));
const remove =
  (id: string): Step =>
  (h) =>
    h.remove(id);

/** Every way of reading the history gives the same list, and the look-ups match it. */
function read(h: MessageHistory): string[] {
  const all = h.held.toArray();
  const len = h.held.length;
  expect(Array.from({ length: len }, (_, i) => h.held.at(i))).toEqual(all);
  expect(Array.from({ length: len }, (_, i) => h.held.at(i - len))).toEqual(all);
  expect([h.held.at(len), h.held.at(-len - 1)]).toEqual([undefined, undefined]);
  for (const [a, b] of [
    [0, len],
    [1, len - 1],
    [-3, undefined],
    [len - 2, len + 5],
    [3, 1],
  ] as const)
    expect(h.held.slice(a, b)).toEqual(all.slice(a, b));
  for (const m of all) expect(h.held.get(m.id)).toBe(m);
  return all.map((m) => (m.content === m.id ? m.id : `${m.id}=${m.content}`));
}

describe('held history', () => {
  it.each<[string, Step[], string, number]>([
    ['a first page', [reset('m3 m4 m5')], 'm3 m4 m5', 1],
    ['older pages go in front, in their order', [reset('m5 m6'), prepend('m3 m4'), prepend('m1 m2')], 'm1 m2 m3 m4 m5 m6', 3],
    ['appends go at the end', [reset('m1'), append('m2'), append('m3 m4')], 'm1 m2 m3 m4', 3],
    ['both ends at once', [reset('m3'), append('m4'), prepend('m1 m2'), append('m5'), prepend('m0')], 'm0 m1 m2 m3 m4 m5', 5],
    ['a page overlapping the held ones at its seam', [reset('m3 m4 m5'), prepend('m1 m2 m3 m4')], 'm1 m2 m3 m4 m5', 2],
    ['a page of held ones only changes nothing', [reset('m1 m2'), prepend('m1 m2'), append('m2')], 'm1 m2', 1],
    ['duplicates within a page or a batch go in once', [reset('m2 m2'), prepend('m1 m1'), append('m3 m1 m3')], 'm1 m2 m3', 3],
    ['a broadcast of a message from an older page is not put in again', [reset('m3'), prepend('m1 m2'), append('m1 m4')], 'm1 m2 m3 m4', 3],
    ['an edit in an older page', [reset('m5 m6'), prepend('m3 m4'), prepend('m1 m2'), edit('m3'), edit('m1'), edit('m6')], 'm1=m1* m2 m3=m3* m4 m5 m6=m6*', 6],
    [
      'a delete in an older page, at the seam and at the end',
      [reset('m5 m6'), prepend('m3 m4'), prepend('m1 m2'), remove('m3'), remove('m5'), remove('m6')],
      'm1 m2 m4',
      6,
    ],
    ['edits and deletes of messages not held change nothing', [reset('m1'), edit('x'), remove('x')], 'm1', 1],
    ['a deleted message may come again', [reset('m1 m2'), remove('m1'), prepend('m1')], 'm1 m2', 3],
    ['another conversation starts afresh', [reset('m1 m2'), prepend('m0'), append('m3'), reset('n1'), append('m1 n2')], 'n1 m1 n2', 5],
  ])('%s', (_, steps, want, changes) => {
    const h = createHistory();
    let seen = -1;
    const dispose = createRoot((d) => {
      createComputed(() => (h.list(), seen++));
      return d;
    });
    for (const step of steps) step(h);
    dispose();
    expect(read(h).join(' ')).toBe(want);
    expect(seen).toBe(changes);
  });

  it('prepend and append return what they put in', () => {
    const h = createHistory();
    h.reset(list('m2'));
    expect(h.prepend(list('m1 m2')).map((m) => m.id)).toEqual(['m1']);
    expect(h.append(list('m2 m3')).map((m) => m.id)).toEqual(['m3']);
    expect(h.replace('m3', (m) => ({ ...m, id: 'other' }))).toBe(false);
    expect(h.held.has('other')).toBe(false);
  });
});
