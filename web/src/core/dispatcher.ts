// Routes accepted service frames to the handlers that features registered for their type.
import type { Frame, Received, ServerFrames, ServerFrameType } from '@shared/frames';

export type FrameHandler<P> = (payload: Received<P>, frame: Frame) => void;
export type BatchHandler<P> = (payloads: Array<Received<P>>, frames: Frame[]) => void;

type Entry = { batch: false; fn: FrameHandler<never> } | { batch: true; fn: BatchHandler<never> };

const handlers = new Map<string, Entry[]>();

/** How long a frame of a batched type may wait for more of its kind. */
export const FRAME_BATCH_MS = 32;
/** After a flush of `ms` milliseconds the next one waits at least this many times as long, so a
 *  burst onto a long list leaves the page most of its time. */
const FLUSH_SPACING = 4;

// Frames of batched types waiting, by type in the order each type's first frame came.
let queued = new Map<string, Frame[]>();
let timer: ReturnType<typeof setTimeout> | null = null;
let lastFlushMs = 0;

function register(type: string, entry: Entry): () => void {
  const list = handlers.get(type) ?? [];
  list.push(entry);
  handlers.set(type, list);
  return () => {
    const i = list.indexOf(entry);
    if (i >= 0) list.splice(i, 1);
  };
}

/**
 * Handles frames of one type; several handlers of a type run in the order they registered.
 * The payload is as received: check every field before using it. Returns the unregistration.
 */
export function on<K extends ServerFrameType>(type: K, handler: FrameHandler<ServerFrames[K]>): () => void;
export function on(type: `server.${string}`, handler: FrameHandler<Record<string, unknown>>): () => void;
export function on(type: string, handler: FrameHandler<never>): () => void {
  return register(type, { batch: false, fn: handler });
}

/**
 * Handles frames of one type in batches: a burst costs one change of what they change rather than
 * one per frame. The frames wait a moment for more of their kind and come in arrival order;
 * before any frame of an unbatched type is handled, every waiting frame is, so a later frame (a
 * message in a new channel, a member who joined and left) finds the earlier ones applied. The
 * waiting frames of two batched types are applied type by type, so batched types must not depend
 * on one another. A type with a batch handler is batched for all its handlers. Returns the
 * unregistration.
 */
export function onBatch<K extends ServerFrameType>(type: K, handler: BatchHandler<ServerFrames[K]>): () => void {
  return register(type, { batch: true, fn: handler as BatchHandler<never> });
}

function run(entries: readonly Entry[], frames: readonly Frame[]): void {
  const fail = (e: unknown) => console.error(`handler of ${frames[0].type} failed:`, e);
  for (const h of entries) {
    if (h.batch) {
      try {
        (h.fn as BatchHandler<Record<string, unknown>>)(
          frames.map((f) => f.payload as Received<Record<string, unknown>>),
          [...frames],
        );
      } catch (e) {
        fail(e);
      }
      continue;
    }
    for (const f of frames) {
      try {
        (h.fn as FrameHandler<Record<string, unknown>>)(f.payload as Received<Record<string, unknown>>, f);
      } catch (e) {
        fail(e);
      }
    }
  }
}

/** Applies every waiting frame now. Code outside a frame handler that must see the latest frames calls it first. */
export function flushFrames(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  if (!queued.size) return;
  const started = Date.now();
  const batches = queued;
  queued = new Map();
  for (const [type, frames] of batches) run([...(handlers.get(type) ?? [])], frames);
  lastFlushMs = Date.now() - started;
}

/** Forgets the waiting frames (the session that received them ended, or the app stops). */
export function dropQueuedFrames(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  queued = new Map();
}

/** One frame to every handler of its type; a failing handler does not stop the others. */
export function handleServerEvent(frame: Frame): void {
  const list = handlers.get(frame.type);
  if (list?.some((h) => h.batch)) {
    const waiting = queued.get(frame.type);
    if (waiting) waiting.push(frame);
    else queued.set(frame.type, [frame]);
    timer ??= setTimeout(flushFrames, Math.max(FRAME_BATCH_MS, FLUSH_SPACING * lastFlushMs));
    return;
  }
  flushFrames();
  if (list) run([...list], [frame]);
}

export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
export const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** The window is in front and seen: no desktop notification is needed for what it shows. */
export function windowAttended(): boolean {
  return document.hasFocus() && !document.hidden;
}
