import { describe, expect, it } from 'vitest';
import type { Message } from '@shared/records';
import { groupStarts } from './groups';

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
});
