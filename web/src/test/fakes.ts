// Test doubles: fetch, WebSocket and the native bridge.
import { vi } from 'vitest';

export interface Call {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Reply = { status: number; body?: unknown } | 'network';
type Handler = (call: Call) => Reply | Promise<Reply>;

export function jsonResponse(status: number, body?: unknown): Response {
  const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
  return new Response(status === 204 ? null : text, { status });
}

/** A fetch that records calls and answers through a handler. */
export function fakeFetch(handler: Handler) {
  const calls: Call[] = [];
  const fn = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const headers: Record<string, string> = {};
    new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
    let body: unknown = init?.body;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        /* raw */
      }
    }
    const call: Call = { url: String(input), method: init?.method ?? 'GET', headers, body };
    calls.push(call);
    const reply = await handler(call);
    if (reply === 'network') throw new TypeError('Failed to fetch');
    return jsonResponse(reply.status, reply.body);
  });
  return { fetch: fn as unknown as typeof fetch, calls };
}

export type Route = (call: Call) => Reply | Promise<Reply>;

/** Stubs fetch with a table answering "METHOD /path"; anything else is a 404. The
 *  returned routes stay live: a test may replace an entry later. */
export function serveRoutes(table: Record<string, Reply | Route>) {
  const routes: Record<string, Route> = Object.fromEntries(Object.entries(table).map(([k, v]) => [k, typeof v === 'function' ? v : () => v]));
  const f = fakeFetch((call) => {
    const key = `${call.method} ${new URL(call.url).pathname}`;
    const r = routes[key];
    return r ? r(call) : { status: 404, body: { code: 'not_found', message: `no ${key}` } };
  });
  vi.stubGlobal('fetch', f.fetch);
  return { routes, calls: f.calls };
}

export class FakeSocket {
  static instances: FakeSocket[] = [];
  static reset() {
    FakeSocket.instances = [];
  }
  readyState = 0;
  sent: unknown[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onclose: ((e: { code: number }) => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  constructor(readonly url: string) {
    FakeSocket.instances.push(this);
  }
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    this.readyState = 3;
    queueMicrotask(() => this.onclose?.({ code: 1000 }));
  }
  // test controls
  open() {
    this.readyState = 1;
    this.onopen?.();
  }
  receive(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
  drop(code: number) {
    this.closed = true;
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

export interface FakeBridge {
  calls: Array<{ name: string; args: unknown }>;
  handlers: Record<string, (args: unknown) => unknown>;
  listeners: Record<string, Array<(e: { event: string; payload: unknown }) => void>>;
}

export function installBridge(handlers: Record<string, (args: unknown) => unknown> = {}): FakeBridge {
  const bridge: FakeBridge = { calls: [], handlers, listeners: {} };
  window.__QORVEL_IPC__ = {
    invoke: async (name: string, args?: object) => {
      bridge.calls.push({ name, args });
      const h = bridge.handlers[name];
      if (!h) throw `Command ${name} not found`;
      return h(args);
    },
    listen: async (event, handler) => {
      (bridge.listeners[event] ??= []).push(handler);
      return () => {
        bridge.listeners[event] = bridge.listeners[event].filter((h) => h !== handler);
      };
    },
  };
  return bridge;
}

export function removeBridge(): void {
  delete window.__QORVEL_IPC__;
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
