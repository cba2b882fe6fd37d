// Internal events between areas: a deletion in one area cascades to the state of the others.

/** Event names and their payloads. An area adds its own by extending this interface (declaration merging). */
export interface ServiceEvents {
  /** The account is gone; its tokens are already revoked. */
  'user.deleted': { userId: string };
  /** The server is gone with everything in it; emitted before its channels' own events. */
  'server.deleted': { serverId: string };
  'channel.deleted': { channelId: string; serverId: string };
  /** The user is no longer a member of the server (kicked or banned). */
  'member.removed': { serverId: string; userId: string };
}

type Listener<K extends keyof ServiceEvents> = (event: ServiceEvents[K]) => void;

/**
 * Synchronous: `emit` returns after every listener ran, in the order they subscribed, so a
 * cascade (server → channels → messages) is complete when the route that started it answers.
 */
export class EventBus {
  private readonly listeners = new Map<keyof ServiceEvents, Array<Listener<never>>>();

  on<K extends keyof ServiceEvents>(name: K, fn: Listener<K>): () => void {
    const list = this.listeners.get(name) ?? [];
    list.push(fn as Listener<never>);
    this.listeners.set(name, list);
    return () => {
      const i = list.indexOf(fn as Listener<never>);
      if (i >= 0) list.splice(i, 1);
    };
  }

  emit<K extends keyof ServiceEvents>(name: K, event: ServiceEvents[K]): void {
    for (const fn of [...(this.listeners.get(name) ?? [])]) (fn as Listener<K>)(event);
  }
}
