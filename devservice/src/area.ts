// What an area of the service is. Kept apart from the service itself, which installs the areas:
// an area module then needs nothing of the service's module at run time.
import type { Service } from './service.ts';

/**
 * One area of the service (auth, users, community, ...). `install` adds its routes, frame
 * handlers, ready fields, seeders, event listeners and control routes; `createState` makes its
 * state at start. On every reset a state with a `reset()` method empties itself (so handlers may
 * hold it); any other state is made anew, so code reads it through `svc.state(area)` when it runs.
 * Seeders, control routes and other areas reach an area's state only that way.
 */
export interface Area<S = undefined> {
  name: string;
  createState?(svc: Service): S;
  install(svc: Service): void;
}

/** Types an area with its state: `export const chat = defineArea({ name, createState: () => ..., install })`. */
export function defineArea<S = undefined>(area: Area<S>): Area<S> {
  return area;
}
