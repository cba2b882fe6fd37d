// Watches what the app's own code hands over to be called later, or starts, while the watch is on:
// a function (or an object holding one) put into a Set, Map or array, an event listener, a timer,
// a microtask, an observer, a socket, a broadcast channel, a request. Only calls made directly from
// a module under src/ count (not the test runner's, the libraries' or the engine's own). An object
// that wires its own parts together while it is constructed creates an object: what its
// constructor puts into collections does not count (its listeners and timers do).

export interface Registration {
  /** What was done, e.g. "Set.add" or "addEventListener(message)". */
  what: string;
  /** The app's file and line that did it, and the app's two calls that led there. */
  where: string;
  /** Whether it is still in place: false once its undo took it out (a timer: once cleared). */
  held(): boolean;
}

const SRC = /\/web\/src\/[^):]*?\.tsx?(?::\d+)?/;
const OWN_FILE = /\/web\/src\/test\/registrations\.ts/;
const TEST_FILE = /\.test\.tsx?/;

/**
 * The app's file and line of the nearest caller outside this file; null for the runner, a library
 * or the engine, and with `constructing` allowed, for a call made while some object is constructed.
 */
function appCaller(constructing = false): string | null {
  const lines = (new Error().stack ?? '').split('\n').slice(1);
  const at = lines.findIndex((l) => !OWN_FILE.test(l));
  const caller = lines[at];
  if (!caller || TEST_FILE.test(caller)) return null;
  const where = SRC.exec(caller)?.[0] ?? null;
  if (!where || (constructing && lines.slice(at).some((l) => /^\s*at new /.test(l)))) return null;
  const callers = lines
    .slice(at + 1)
    .filter((l) => SRC.test(l) && !OWN_FILE.test(l) && !TEST_FILE.test(l))
    .map((l) => SRC.exec(l)?.[0])
    .slice(0, 2);
  return [where, ...callers].join(' ← ');
}

/** A value that can be called later: a function, or an object with a function of its own. */
function holdsCallable(v: unknown): boolean {
  if (typeof v === 'function') return true;
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return false;
  try {
    return Object.values(v).some((x) => typeof x === 'function');
  } catch {
    return false;
  }
}

type Undo = () => void;
type Method = (this: unknown, ...args: unknown[]) => unknown;
/** Looks at one call: the registration's name and how to tell it is still held, or null when it is none. */
type Look = (self: unknown, args: unknown[], result: unknown) => { what: string; held: () => boolean } | null;

/**
 * Whether a collection still holds a value. Both are held weakly: a collection that nothing
 * reaches any more (an install's own list of undos, once the install is undone) holds nothing.
 */
function stillIn<T extends object>(collection: T, values: unknown[], has: (c: T, v: unknown) => boolean): () => boolean {
  const ref = new WeakRef(collection);
  const refs = values.map((v) => new WeakRef(v as object));
  return () => {
    const c = ref.deref();
    return (
      !!c &&
      refs.some((r) => {
        const v = r.deref();
        return v !== undefined && has(c, v);
      })
    );
  };
}

let collectGarbage: (() => void) | null = null;

/** Set while a watch does its own bookkeeping (with the same methods), for every watch at once. */
let busy = false;

/** Lets the engine drop what nothing reaches any more, so `held()` answers for live collections only. */
export async function settle(): Promise<void> {
  if (!collectGarbage) {
    const v8 = await import('node:v8');
    const vm = await import('node:vm');
    v8.setFlagsFromString('--expose-gc');
    collectGarbage = vm.runInNewContext('gc') as () => void;
  }
  // A weak reference read in a task stays alive to its end: collect, let the task end, collect again.
  collectGarbage();
  await new Promise((r) => setTimeout(r, 0));
  collectGarbage();
}

export function watchRegistrations(): { stop(): Registration[] } {
  const seen: Registration[] = [];
  const undo: Undo[] = [];
  // Everything kept about the app's own values is held weakly, so the watch keeps nothing alive.
  const removed: Array<[WeakRef<object>, unknown, WeakRef<object>]> = [];
  const ended = new Set<unknown>();

  function patch<T extends object>(owner: T, name: string, look: Look | null, inConstructors = false, after?: (self: unknown, args: unknown[]) => void): void {
    const original = (owner as Record<string, unknown>)[name] as Method;
    const wrapped = function (this: unknown, ...args: unknown[]) {
      const result = original.apply(this, args);
      // The watch's own bookkeeping uses the same methods.
      if (busy) return result;
      busy = true;
      try {
        after?.(this, args);
        const found = look?.(this, args, result);
        if (found) {
          const where = appCaller(inConstructors);
          if (where) seen.push({ what: found.what, where, held: found.held });
        }
      } finally {
        busy = false;
      }
      return result;
    };
    Object.defineProperty(owner, name, { value: wrapped, configurable: true, writable: true });
    undo.push(() => Object.defineProperty(owner, name, { value: original, configurable: true, writable: true }));
  }

  function patchConstructor(name: string): void {
    const g = globalThis as unknown as Record<string, unknown>;
    const Original = g[name] as (new (...a: unknown[]) => object) | undefined;
    if (typeof Original !== 'function') return;
    const Watched: new (...a: unknown[]) => object = new Proxy(Original, {
      construct(target, args, newTarget): object {
        const where = busy ? null : appCaller();
        busy = true;
        // What it opened is its caller's to close; only opening it at import counts.
        if (where) seen.push({ what: `new ${name}`, where, held: () => false });
        busy = false;
        return Reflect.construct(target, args, newTarget === Watched ? target : newTarget);
      },
    });
    g[name] = Watched;
    undo.push(() => (g[name] = Original));
  }

  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 100;
  undo.push(() => (Error.stackTraceLimit = limit));

  patch(
    Set.prototype,
    'add',
    (self, [value]) => (holdsCallable(value) ? { what: 'Set.add', held: stillIn(self as Set<unknown>, [value], (c, v) => c.has(v)) } : null),
    true,
  );
  for (const [proto, tag] of [
    [Map.prototype, 'Map.set'],
    [WeakMap.prototype, 'WeakMap.set'],
  ] as const) {
    patch(
      proto,
      'set',
      (self, [key, value]) => (holdsCallable(value) ? { what: tag, held: stillIn(self as Map<unknown, unknown>, [value], (c, v) => c.get(key) === v) } : null),
      true,
    );
  }
  for (const name of ['push', 'unshift']) {
    patch(
      Array.prototype,
      name,
      (self, args) => {
        const values = args.filter(holdsCallable);
        return values.length ? { what: `Array.${name}`, held: stillIn(self as unknown[], values, (c, v) => c.includes(v)) } : null;
      },
      true,
    );
  }

  // The window, the document and other targets may each carry their own listener methods.
  const owners = new Set<object>();
  for (const start of [globalThis, typeof document === 'undefined' ? null : document, EventTarget.prototype]) {
    let o: object | null = start;
    while (o && !Object.prototype.hasOwnProperty.call(o, 'addEventListener')) o = Object.getPrototypeOf(o) as object | null;
    if (o) owners.add(o);
  }
  for (const o of owners) {
    patch(o, 'removeEventListener', null, false, (self, [type, fn]) => removed.push([new WeakRef(self as object), type, new WeakRef(fn as object)]));
    patch(o, 'addEventListener', (self, [type, fn]) => {
      const target = new WeakRef(self as object);
      const listener = new WeakRef(fn as object);
      return {
        what: `addEventListener(${String(type)})`,
        held: () =>
          !!target.deref() &&
          !!listener.deref() &&
          !removed.some(([t, ty, f]) => t.deref() === target.deref() && ty === type && f.deref() === listener.deref()),
      };
    });
  }

  for (const name of ['clearTimeout', 'clearInterval']) patch(globalThis, name, null, false, (_self, args) => ended.add(args[0]));
  for (const name of ['setTimeout', 'setInterval']) {
    patch(globalThis, name, (_self, _args, id) => ({ what: name, held: () => !ended.has(id) }));
  }
  for (const name of ['queueMicrotask', 'fetch', 'requestAnimationFrame']) {
    if (typeof (globalThis as Record<string, unknown>)[name] === 'function') patch(globalThis, name, () => ({ what: name, held: () => false }));
  }
  for (const name of ['MutationObserver', 'ResizeObserver', 'IntersectionObserver']) {
    const proto = (globalThis as unknown as Record<string, { prototype: object } | undefined>)[name]?.prototype;
    if (proto && 'observe' in proto) patch(proto, 'observe', () => ({ what: `${name}.observe`, held: () => true }));
  }
  for (const name of ['WebSocket', 'BroadcastChannel', 'Worker', 'EventSource']) patchConstructor(name);

  return {
    stop() {
      for (const u of undo.reverse()) u();
      return seen;
    },
  };
}
