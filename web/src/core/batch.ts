// One change of several stores and signals, as the views see it.
// eslint-disable-next-line no-restricted-syntax -- the one wrapper of Solid's batch
import { batch as solidBatch } from 'solid-js';

/**
 * Runs `fn` as one change: the computations and views that read what it changed run once, after
 * it. Unlike Solid's own batch, a throw inside does not drop them: what changed before the throw
 * is drawn, the views stay live, and the error goes on to the caller afterwards.
 */
export function batch<T>(fn: () => T): T {
  let failed = false;
  let failure: unknown;
  const out = solidBatch(() => {
    try {
      return fn();
    } catch (err) {
      failed = true;
      failure = err;
      return undefined as T;
    }
  });
  if (failed) throw failure;
  return out;
}
