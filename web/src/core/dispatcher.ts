// Routes accepted service frames to the handlers that features registered for their type.
import type { Frame, Received, ServerFrames, ServerFrameType } from '@shared/frames';

export type FrameHandler<P> = (payload: Received<P>, frame: Frame) => void;

const handlers = new Map<string, Array<FrameHandler<never>>>();

/**
 * Handles frames of one type; several handlers of a type run in the order they registered.
 * The payload is as received: check every field before using it. Returns the unregistration.
 */
export function on<K extends ServerFrameType>(type: K, handler: FrameHandler<ServerFrames[K]>): () => void;
export function on(type: `server.${string}`, handler: FrameHandler<Record<string, unknown>>): () => void;
export function on(type: string, handler: FrameHandler<never>): () => void {
  const list = handlers.get(type) ?? [];
  list.push(handler);
  handlers.set(type, list);
  return () => {
    const i = list.indexOf(handler);
    if (i >= 0) list.splice(i, 1);
  };
}

/** One frame to every handler of its type; a failing handler does not stop the others. */
export function handleServerEvent(frame: Frame): void {
  const list = handlers.get(frame.type);
  if (!list) return;
  for (const h of [...list]) {
    try {
      (h as FrameHandler<Record<string, unknown>>)(frame.payload as Received<Record<string, unknown>>, frame);
    } catch (e) {
      console.error(`handler of ${frame.type} failed:`, e);
    }
  }
}

export const isObj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
export const isText = (v: unknown): v is string => typeof v === 'string' && v !== '';

/** The window is in front and seen: no desktop notification is needed for what it shows. */
export function windowAttended(): boolean {
  return document.hasFocus() && !document.hidden;
}
