// Which messages of the shown list open a group: consecutive messages of one author within seven
// minutes of each other form one, a reply always starts anew. The list view asks per row; a change
// of the list tells only the rows whose answer changed.
import { createMemo, createSelector, untrack } from 'solid-js';
import type { Message } from '@shared/records';
import type { MessageSeq } from './history';

export const GROUP_GAP_MS = 420_000;

const times = new WeakMap<Message, number>();
function timeOf(m: Message): number {
  let t = times.get(m);
  if (t === undefined) times.set(m, (t = Date.parse(m.createdAt ?? '')));
  return t;
}

/** Whether a message opens a new group after the one shown before it. */
export function startsGroup(prev: Message | undefined, m: Message): boolean {
  if (!prev || prev.authorId !== m.authorId || m.replyTo || m.replyToId) return true;
  return !(Math.abs(timeOf(m) - timeOf(prev)) <= GROUP_GAP_MS);
}

/** The ids of the messages that open a group, each compared with the one before it only. */
export function groupStarts(list: MessageSeq): Set<string> {
  const out = new Set<string>();
  let prev: Message | undefined;
  for (let i = 0; i < list.length; i++) {
    const m = list.at(i)!;
    if (startsGroup(prev, m)) out.add(m.id);
    prev = m;
  }
  return out;
}

/** The ids that open a group, and the id of the one row that stopped opening one in the last change ('' if none). */
export interface GroupStarts {
  set: Set<string>;
  joined: string;
}

/** What a list was when its group starts were taken: its length and its first and last message. */
export interface SeenList {
  length: number;
  first?: Message;
  last?: Message;
}

export const NOTHING_SEEN: SeenList = { length: 0 };

export function seenOf(list: MessageSeq): SeenList {
  return { length: list.length, first: list.at(0), last: list.at(-1) };
}

/**
 * The group starts of `list`, which was `seen` with the starts `prev`. Messages appended, or an
 * older page put in front, go into the same set (whose other rows keep their answer); of the rows
 * already there only the old first one can change then, and it is named in `joined`. Any other
 * change takes the starts anew.
 */
export function nextGroupStarts(prev: GroupStarts | undefined, seen: SeenList, list: MessageSeq): GroupStarts {
  const len = list.length;
  const at = (i: number) => (i >= 0 ? list.at(i) : undefined);
  const n = seen.length;
  const grown = prev && n > 0 && len > n;
  const appended = grown && at(0) === seen.first && at(n - 1) === seen.last;
  const seam = len - n;
  const prepended = grown && !appended && at(len - 1) === seen.last && at(seam) === seen.first;
  if (appended) {
    for (let i = n; i < len; i++) if (startsGroup(at(i - 1), at(i)!)) prev.set.add(at(i)!.id);
    return { set: prev.set, joined: '' };
  }
  if (prepended) {
    // The new rows, then the old first one: it no longer opens a group if it joins the page's last.
    for (let i = 0; i < seam; i++) if (startsGroup(at(i - 1), at(i)!)) prev.set.add(at(i)!.id);
    const first = at(seam)!;
    const joined = !startsGroup(at(seam - 1), first) && prev.set.delete(first.id);
    return { set: prev.set, joined: joined ? first.id : '' };
  }
  return { set: groupStarts(list), joined: '' };
}

/**
 * Whether the message of an id opens a group of the list, for rows keyed by message: a change of the
 * list notifies the rows whose group start changed, not every row (createSelector compares per key).
 * Appends and older pages add to the same set without notifying anyone (new rows read it when made).
 */
export function createGroupStarts(list: () => MessageSeq): (id: string) => boolean {
  let seen = NOTHING_SEEN;
  const starts = createMemo<GroupStarts>((prev) => {
    const shown = list();
    const next = nextGroupStarts(prev, seen, shown);
    seen = seenOf(shown);
    return next;
  });
  const startSet = createMemo(() => starts().set);
  const isStart = createSelector(startSet, (id: string, set: ReadonlySet<string>) => set.has(id));
  const joinedGroup = createSelector(() => starts().joined);
  const opensGroup = (id: string) => {
    // A row made in the change that brought it reads the set once that change is in it.
    untrack(starts);
    joinedGroup(id);
    return isStart(id);
  };
  return opensGroup;
}
