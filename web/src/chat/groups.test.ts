import { describe, expect, it } from 'vitest';
import type { Message } from '@shared/records';
import { groupStarts, nextGroupStarts, NOTHING_SEEN, seenOf } from './groups';

const at = (min: number) => new Date(Date.UTC(2026, 0, 1, 10, min)).toISOString();
const msg = (id: string, extra: Partial<Message> = {}): Message => ({ id, channelId: 'c1', authorId: 'u2', content: id, createdAt: at(0), ...extra });

/** Group sizes, in order, from the ids that open a group. */
function sizes(list: Message[]): number[] {
  const starts = groupStarts(list);
  const out: number[] = [];
  for (const m of list) {
    if (starts.has(m.id) || !out.length) out.push(1);
    else out[out.length - 1]++;
  }
  return out;
}

describe('message groups', () => {
  it('groups by author within seven minutes, a reply starting anew', () => {
    expect(sizes([msg('a', { createdAt: at(0) }), msg('b', { createdAt: at(6) }), msg('c', { createdAt: at(12) })])).toEqual([3]);
    expect(sizes([msg('a', { createdAt: at(0) }), msg('b', { createdAt: at(6) }), msg('c', { createdAt: at(14) })])).toEqual([2, 1]);
    expect(sizes([msg('a'), msg('b', { authorId: 'u3' }), msg('c')])).toEqual([1, 1, 1]);
    expect(sizes([msg('a'), msg('b', { replyToId: 'a' })])).toEqual([1, 1]);
  });

  // Messages by name: a lower-case letter is u2's, an upper-case one u3's, all at the same minute.
  const pool = new Map<string, Message>();
  const of = (names: string) =>
    names.split('').map((n) => {
      if (!pool.has(n)) pool.set(n, msg(n, { authorId: n === n.toUpperCase() ? 'u3' : 'u2' }));
      return pool.get(n)!;
    });
  const sorted = (ids: Iterable<string>) => [...ids].sort().join('');

  it.each<[string, string, string, string, string, boolean]>([
    // the list before and after, the starts after, the row that stopped opening a group, whether the set is kept
    ['a message of the same author appended', 'aB', 'aBC', 'aB', '', true],
    ['a message of another author appended', 'aB', 'aBc', 'aBc', '', true],
    ['an older page ending with the first row’s author: that row joins its group', 'bC', 'AabC', 'AaC', 'b', true],
    ['an older page ending with another author', 'bC', 'aBbC', 'aBbC', '', true],
    ['a removal takes the starts anew', 'aBcD', 'aBD', 'aB', '', false],
    ['another search takes the starts anew', 'aBcD', 'cD', 'cD', '', false],
  ])('%s', (_, before, after, starts, joined, kept) => {
    const first = nextGroupStarts(undefined, NOTHING_SEEN, of(before));
    expect(sorted(first.set)).toBe(sorted(groupStarts(of(before))));
    const next = nextGroupStarts(first, seenOf(of(before)), of(after));
    expect(sorted(next.set)).toBe(sorted(starts));
    expect(sorted(next.set)).toBe(sorted(groupStarts(of(after))));
    expect(next.joined).toBe(joined);
    expect(next.set === first.set).toBe(kept);
  });
});
