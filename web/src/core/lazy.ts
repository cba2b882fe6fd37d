// Views of a module that loads on first use, so they stay out of the start-up bundle.
import { lazy, type Component } from 'solid-js';

export function lazyView<M extends Record<string, unknown>, K extends keyof M>(load: () => Promise<M>, name: K): M[K] {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  return lazy(async () => ({ default: (await load())[name] as Component<any> })) as unknown as M[K];
}
