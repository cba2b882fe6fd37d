// A reload asked for often (a frame each time something changed) that runs once at a time.

/**
 * Wraps a load so that one run is in flight and at most one waits: asked while a run is in flight,
 * it runs once more after it, however often it was asked meanwhile. Each ask settles when a run
 * that began after the ask has ended, so what that run read is at least as new as the ask.
 * Runs are kept apart by `scope` (the session): asked in a new scope, a run starts at once, and
 * the old scope's waiting run is dropped.
 */
export function oneAtATime(run: () => Promise<void>, scope: () => unknown = () => undefined): () => Promise<void> {
  let key: unknown;
  let running = false;
  let next: { promise: Promise<void>; resolve: () => void } | null = null;

  const start = (): Promise<void> => {
    running = true;
    const mine = key;
    return run()
      .catch((e: unknown) => console.error('a reload failed:', e))
      .then(() => {
        if (mine !== key) return;
        const waiting = next;
        next = null;
        running = false;
        if (!waiting) return;
        // Asked in a scope that has ended since: it settles without a run.
        if (scope() !== mine) waiting.resolve();
        else void start().then(waiting.resolve);
      });
  };

  return () => {
    const now = scope();
    if (now !== key) {
      // The old scope's waiting ask settles without a run of its own.
      next?.resolve();
      key = now;
      running = false;
      next = null;
    }
    if (!running) return start();
    if (!next) {
      let resolve!: () => void;
      const promise = new Promise<void>((r) => (resolve = r));
      next = { promise, resolve };
    }
    return next.promise;
  };
}
