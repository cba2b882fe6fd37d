// A list read again from the service, applied over the one this window holds while frames kept
// changing it: the one rule for threads, servers, channels and members.

export interface ReadAgain<T> {
  /** The list to hold now. */
  list: T[];
  /** Held since before the read and no longer listed: gone on the service, for their removal path. */
  vanished: T[];
}

/**
 * The service's answer over the list held now, given the ids held when it was asked for. The
 * answer's order is kept, each listed record passing through `merge` with the held one; records
 * frames brought while it was on its way, which it does not name, stay (at the start or the end);
 * records a frame took away meanwhile stay away, even when it still lists them.
 */
export function readAgain<T>(
  answer: readonly T[],
  before: ReadonlySet<string>,
  held: readonly T[],
  idOf: (item: T) => string,
  options: { arrived?: 'start' | 'end'; merge?: (held: T, listed: T) => T } = {},
): ReadAgain<T> {
  const heldById = new Map(held.map((h) => [idOf(h), h]));
  const listedIds = new Set(answer.map(idOf));
  const listed: T[] = [];
  for (const item of answer) {
    const id = idOf(item);
    const mine = heldById.get(id);
    if (mine !== undefined) listed.push(options.merge ? options.merge(mine, item) : item);
    else if (!before.has(id)) listed.push(item);
    // Else a frame took it away while the answer was on its way.
  }
  const arrived = held.filter((h) => !before.has(idOf(h)) && !listedIds.has(idOf(h)));
  const vanished = held.filter((h) => before.has(idOf(h)) && !listedIds.has(idOf(h)));
  return { list: options.arrived === 'start' ? [...arrived, ...listed] : [...listed, ...arrived], vanished };
}

/** The record held when the one read again has the same fields with the same values, else the new one. */
export function unchangedOr<T extends object>(held: T, next: T): T {
  const keys = new Set([...Object.keys(held), ...Object.keys(next)]);
  for (const k of keys) if ((held as Record<string, unknown>)[k] !== (next as Record<string, unknown>)[k]) return next;
  return held;
}

/** The ids of a held list, taken when it is asked for again. */
export function idsOf<T extends { id: string }>(list: readonly T[]): Set<string> {
  return new Set(list.map((x) => x.id));
}
