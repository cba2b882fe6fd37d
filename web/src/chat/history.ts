// The open conversation's messages, oldest first, held as plain objects outside any store.
// An older page goes in front at the cost of its own rows, whatever is held: the messages sit in
// two arrays, the older pages pushed onto one (newest first, so its end is the oldest message) and
// the rest appended to the other. Readers track one change signal and then read by index; a
// change of one message puts a new object in its place, so a row keyed by message is made anew.
import { createSignal } from 'solid-js';
import type { Message } from '@shared/records';

/** A list of messages read by index: a plain array or the held history. */
export interface MessageSeq {
  readonly length: number;
  /** The message at an index; a negative one counts from the end, as for arrays. */
  at(index: number): Message | undefined;
  slice(start?: number, end?: number): Message[];
}

/** The held messages, read without tracking. */
export interface HeldMessages extends MessageSeq {
  get(id: string): Message | undefined;
  has(id: string): boolean;
  /** A new array of every held message, oldest first. */
  toArray(): Message[];
}

export interface MessageHistory {
  /** The held messages; tracks every change of them (one notification per change). */
  list(): HeldMessages;
  /** The same, without tracking. */
  readonly held: HeldMessages;
  /** Holds these instead (the first of each id); one change. */
  reset(messages: readonly Message[]): void;
  /** Puts the messages not held yet in front, in their order; returns those put in. */
  prepend(messages: readonly Message[]): Message[];
  /** Puts the messages not held yet at the end, in their order; returns those put in. */
  append(messages: readonly Message[]): Message[];
  /** Puts what `change` gives in place of the held message of this id; false if none is held. */
  replace(id: string, change: (m: Message) => Message): boolean;
  /** Takes the message of this id out; false if none is held. */
  remove(id: string): boolean;
}

export function createHistory(): MessageHistory {
  // front[front.length - 1] is the oldest message, back[back.length - 1] the newest.
  let front: Message[] = [];
  let back: Message[] = [];
  let byId = new Map<string, Message>();
  const [version, setVersion] = createSignal(0);
  const changed = () => setVersion((v) => v + 1);

  /** Where a held message is: in front (its index there) or in back. */
  const find = (m: Message): { inFront: boolean; at: number } | null => {
    let at = back.indexOf(m);
    if (at >= 0) return { inFront: false, at };
    at = front.lastIndexOf(m);
    return at >= 0 ? { inFront: true, at } : null;
  };

  const held: HeldMessages = {
    get length() {
      return front.length + back.length;
    },
    at(index) {
      const f = front.length;
      const i = index < 0 ? index + f + back.length : index;
      if (i < 0) return undefined;
      return i < f ? front[f - 1 - i] : back[i - f];
    },
    slice(start = 0, end = front.length + back.length) {
      const len = front.length + back.length;
      const from = Math.max(0, start < 0 ? start + len : Math.min(start, len));
      const to = Math.max(from, end < 0 ? end + len : Math.min(end, len));
      const out: Message[] = new Array(to - from);
      for (let i = from; i < to; i++) out[i - from] = held.at(i)!;
      return out;
    },
    get: (id) => byId.get(id),
    has: (id) => byId.has(id),
    toArray: () => held.slice(),
  };

  /** The messages of a list not held yet and not before in the list, in its order. */
  const fresh = (messages: readonly Message[]): Message[] => {
    const out: Message[] = [];
    for (const m of messages) {
      if (byId.has(m.id)) continue;
      byId.set(m.id, m);
      out.push(m);
    }
    return out;
  };

  return {
    list() {
      version();
      return held;
    },
    held,
    reset(messages) {
      byId = new Map();
      front = [];
      back = fresh(messages);
      changed();
    },
    prepend(messages) {
      const added = fresh(messages);
      if (!added.length) return added;
      for (let i = added.length - 1; i >= 0; i--) front.push(added[i]);
      changed();
      return added;
    },
    append(messages) {
      const added = fresh(messages);
      if (!added.length) return added;
      for (const m of added) back.push(m);
      changed();
      return added;
    },
    replace(id, change) {
      const old = byId.get(id);
      const place = old && find(old);
      if (!old || !place) return false;
      const next = change(old);
      if (next === old) return true;
      if (next.id !== id) return false;
      (place.inFront ? front : back)[place.at] = next;
      byId.set(id, next);
      changed();
      return true;
    },
    remove(id) {
      const old = byId.get(id);
      const place = old && find(old);
      if (!old || !place) return false;
      (place.inFront ? front : back).splice(place.at, 1);
      byId.delete(id);
      changed();
      return true;
    },
  };
}
