// Registrations of each kind, made from a module of the app's tree, for the import-time watch's own test.
const kept = { set: new Set<unknown>(), map: new Map<string, unknown>(), list: [] as unknown[] };

/** An object that wires its own parts as it is made, and one that listens to the window as it is made. */
class Wired {
  readonly parts = new Set<() => void>();
  constructor(listen: boolean, fn: () => void) {
    this.parts.add(fn);
    if (listen) window.addEventListener('keydown', fn);
  }
}

export function plantRegistration(kind: string): void {
  const fn = () => {};
  if (kind === 'Set.add') kept.set.add(fn);
  else if (kind === 'Map.set') kept.map.set('k', fn);
  else if (kind === 'Array.push') kept.list.push({ id: 'x', run: fn });
  else if (kind === 'addEventListener(keydown)') window.addEventListener('keydown', fn);
  else if (kind === 'setInterval') clearInterval(setInterval(fn, 1000));
  else if (kind === 'new BroadcastChannel') new BroadcastChannel('planted').close();
  else if (kind === 'table') kept.map = new Map([['k', fn]]);
  else if (kind === 'wired') kept.list = [new Wired(false, fn)];
  else if (kind === 'addEventListener(keydown) in a constructor') kept.list = [new Wired(true, fn)];
  window.removeEventListener('keydown', fn);
}
