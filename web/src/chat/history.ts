// The open conversation's messages, oldest first, held as plain objects outside any store.
// An older page goes in front at the cost of its own rows, whatever is held: the messages sit in
// two arrays, the older pages pushed onto one (newest first, so its end is the oldest message) and
// the rest appended to the other. Readers track one change signal and then read by index; a
// change of one message puts a new object in its place, so a row keyed by message is made anew.
// Messages that come in wait in a short queue (see `receive`); every change of the list and every
// read of `current()` puts them in first, so no action works on a list that lacks them.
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

/**
 * Incoming messages go into the list at once when they come one at a time. While they come faster,
 * the list takes them in at most once per this many milliseconds, as one change: each change costs
 * the page a new layout and paint, however few rows it brings.
 */
export const INCOMING_GAP_MS = 32;
/** The gap while at least INCOMING_BURST_COUNT messages came within it: a fast stream. */
export const INCOMING_BURST_GAP_MS = 200;
export const INCOMING_BURST_COUNT = 8;

export interface MessageHistory {
  /** The held messages, for drawing; tracks every change of them (one notification per change). */
  list(): HeldMessages;
  /** The same, without tracking; messages still waiting are not in it yet. */
  readonly held: HeldMessages;
  /** The held messages with those waiting put in first: what an action reads. */
  current(): HeldMessages;
  /** An incoming message: into the list at once, or with the next batch while they come fast. */
  receive(message: Message): void;
  /** Puts the messages waiting into the list now. */
  flush(): void;
  /** Holds these instead (the first of each id); messages still waiting are dropped; one change. */
  reset(messages: readonly Message[]): void;
  /** Keeps the first `index` held messages and puts these after them (the first of each id); one change. */
  replaceFrom(index: number, messages: readonly Message[]): void;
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
  // Incoming messages not in the list yet, when the list last took some, and when the latest few arrived.
  let incoming: Message[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastTaken = -Infinity;
  let arrivals: number[] = [];
  const dropIncoming = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    incoming = [];
    lastTaken = -Infinity;
    arrivals = [];
  };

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

  const appendNow = (messages: readonly Message[]): Message[] => {
    const added = fresh(messages);
    if (!added.length) return added;
    for (const m of added) back.push(m);
    changed();
    return added;
  };

  const flush = () => {
    if (timer) clearTimeout(timer);
    timer = null;
    if (!incoming.length) return;
    const batch = incoming;
    incoming = [];
    lastTaken = Date.now();
    appendNow(batch);
  };

  return {
    list() {
      version();
      return held;
    },
    held,
    current() {
      flush();
      return held;
    },
    receive(message) {
      const now = Date.now();
      incoming.push(message);
      arrivals.push(now);
      if (arrivals.length > INCOMING_BURST_COUNT) arrivals.shift();
      if (timer) return;
      const fast = arrivals.length === INCOMING_BURST_COUNT && now - arrivals[0] < INCOMING_BURST_GAP_MS;
      const wait = lastTaken + (fast ? INCOMING_BURST_GAP_MS : INCOMING_GAP_MS) - now;
      if (wait <= 0) flush();
      else timer = setTimeout(flush, wait);
    },
    flush,
    reset(messages) {
      dropIncoming();
      byId = new Map();
      front = [];
      back = fresh(messages);
      changed();
    },
    replaceFrom(index, messages) {
      flush();
      const f = front.length;
      const keep = Math.max(0, Math.min(index, f + back.length));
      for (let i = keep; i < f + back.length; i++) byId.delete(held.at(i)!.id);
      if (keep < f) {
        front = front.slice(f - keep);
        back = [];
      } else back = back.slice(0, keep - f);
      for (const m of fresh(messages)) back.push(m);
      changed();
    },
    prepend(messages) {
      flush();
      const added = fresh(messages);
      if (!added.length) return added;
      for (let i = added.length - 1; i >= 0; i--) front.push(added[i]);
      changed();
      return added;
    },
    append(messages) {
      flush();
      return appendNow(messages);
    },
    replace(id, change) {
      flush();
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
      flush();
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
