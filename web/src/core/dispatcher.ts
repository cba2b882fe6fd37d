// Routes accepted service frames to the handlers that features registered for their type.
import type { Frame, Received, ServerFrames, ServerFrameType } from '@shared/frames';

export type FrameHandler<P> = (payload: Received<P>, frame: Frame) => void;
export type BatchHandler<P> = (payloads: Array<Received<P>>, frames: Frame[]) => void;

/**
 * What a handler reads and what it writes, by the names of parts of the page's state
 * ('nav.channels', 'voice.lists'; each feature names its own). A handler that declares nothing
 * counts as reading and writing all of it.
 */
export interface Touches {
  reads?: readonly string[];
  writes?: readonly string[];
}

const ALL = '*';

interface Consumer {
  batch: boolean;
  fn: FrameHandler<never> | BatchHandler<never>;
  reads: ReadonlySet<string>;
  writes: ReadonlySet<string>;
  /** A batch handler's frames still to apply, in arrival order. */
  queue: Frame[];
}

const handlers = new Map<string, Consumer[]>();

/** How long a frame of a batched type may wait for more of its kind. */
export const FRAME_BATCH_MS = 32;
/** After a flush of `ms` milliseconds the next one waits at least this many times as long, so a
 *  burst onto a long list leaves the page most of its time. */
const FLUSH_SPACING = 4;

// Batch handlers with frames waiting, in the order their first one came. Two that clash are never
// both waiting (see `handleServerEvent`), so those waiting may be applied in any order.
let waiting: Consumer[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;
let lastFlushMs = 0;

function meets(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (!a.size || !b.size) return false;
  if (a.has(ALL) || b.has(ALL)) return true;
  for (const x of a) if (b.has(x)) return true;
  return false;
}

/** Running one before the other may change what either does: one writes what the other reads or writes. */
function clash(a: Consumer, b: Consumer): boolean {
  return meets(a.writes, b.writes) || meets(a.writes, b.reads) || meets(a.reads, b.writes);
}

function register(types: readonly string[], batch: boolean, fn: Consumer['fn'], touches?: Touches): () => void {
  const c: Consumer = {
    batch,
    fn,
    reads: new Set(touches ? (touches.reads ?? []) : [ALL]),
    writes: new Set(touches ? (touches.writes ?? []) : [ALL]),
    queue: [],
  };
  const lists = types.map((type) => {
    const list = handlers.get(type) ?? [];
    list.push(c);
    handlers.set(type, list);
    return list;
  });
  return () => {
    for (const list of lists) {
      const i = list.indexOf(c);
      if (i >= 0) list.splice(i, 1);
    }
    c.queue = [];
    waiting = waiting.filter((w) => w !== c);
  };
}

/**
 * Handles frames of one type; several handlers of a type run in the order they registered.
 * The payload is as received: check every field before using it. `touches` says what the handler
 * reads and writes (undeclared: everything): a frame waits for no batch it does not clash with.
 * Returns the unregistration.
 */
export function on<K extends ServerFrameType>(type: K, handler: FrameHandler<ServerFrames[K]>, touches?: Touches): () => void;
export function on(type: `server.${string}`, handler: FrameHandler<Record<string, unknown>>, touches?: Touches): () => void;
export function on(type: string, handler: FrameHandler<never>, touches?: Touches): () => void {
  return register([type], false, handler, touches);
}

/**
 * Handles frames of one or more types in batches: a burst costs one change of what they change
 * rather than one per frame. The frames wait a moment for more and come in arrival order, those
 * of every type the handler was registered for in one list. Frames are applied in their order
 * wherever the order matters: before a handler of any frame runs (or takes the frame into its own
 * batch), every waiting batch that clashes with it, one writing what the other reads or writes,
 * is applied; a frame that touches nothing a batch touches lets it wait. So each handler must
 * declare what it reads and writes. Code outside a handler that must see the waiting frames calls
 * `flushFrames()`. Returns the unregistration.
 */
export function onBatch<K extends ServerFrameType>(types: K | readonly K[], handler: BatchHandler<ServerFrames[K]>, touches: Touches): () => void {
  return register(typeof types === 'string' ? [types] : types, true, handler as BatchHandler<never>, touches);
}

function run(c: Consumer, frames: readonly Frame[]): void {
  const fail = (type: string, e: unknown) => console.error(`handler of ${type} failed:`, e);
  if (c.batch) {
    try {
      (c.fn as BatchHandler<Record<string, unknown>>)(
        frames.map((f) => f.payload as Received<Record<string, unknown>>),
        [...frames],
      );
    } catch (e) {
      fail(frames[0].type, e);
    }
    return;
  }
  for (const f of frames) {
    try {
      (c.fn as FrameHandler<Record<string, unknown>>)(f.payload as Received<Record<string, unknown>>, f);
    } catch (e) {
      fail(f.type, e);
    }
  }
}

/** Applies one batch handler's waiting frames now. */
function apply(c: Consumer): void {
  const frames = c.queue;
  c.queue = [];
  waiting = waiting.filter((w) => w !== c);
  if (frames.length) run(c, frames);
}

/** Applies every waiting batch that clashes with this handler, so the handler comes after them. */
function applyClashing(c: Consumer): void {
  for (const w of [...waiting]) if (w !== c && clash(w, c)) apply(w);
}

/** Applies every waiting frame now. Code outside a frame handler that must see the latest frames calls it first. */
export function flushFrames(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  if (!waiting.length) return;
  const started = Date.now();
  for (const w of [...waiting]) apply(w);
  lastFlushMs = Date.now() - started;
}

/** Forgets the waiting frames (the session that received them ended, or the app stops). */
export function dropQueuedFrames(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  for (const w of waiting) w.queue = [];
  waiting = [];
}

/** One frame to every handler of its type, in their order; a failing handler does not stop the others. */
export function handleServerEvent(frame: Frame): void {
  const list = handlers.get(frame.type);
  if (!list?.length) return;
  for (const c of [...list]) {
    applyClashing(c);
    if (!c.batch) {
      run(c, [frame]);
      continue;
    }
    if (!c.queue.length) waiting.push(c);
    c.queue.push(frame);
    timer ??= setTimeout(flushFrames, Math.max(FRAME_BATCH_MS, FLUSH_SPACING * lastFlushMs));
  }
}

export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
export const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** The window is in front and seen: no desktop notification is needed for what it shows. */
export function windowAttended(): boolean {
  return document.hasFocus() && !document.hidden;
}
