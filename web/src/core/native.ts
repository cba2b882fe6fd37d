// The page's side of the desktop host's native bridge.

export interface QorvelIpc {
  invoke(name: string, args?: object): Promise<unknown>;
  listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __QORVEL_IPC__?: QorvelIpc;
  }
}

function bridge(): QorvelIpc | undefined {
  return typeof window !== 'undefined' ? window.__QORVEL_IPC__ : undefined;
}

export function isDesktopHost(): boolean {
  return !!bridge();
}

export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

/** Calls a native command; rejects with the error text, also when there is no bridge. */
export async function invoke<T = unknown>(name: string, args?: object): Promise<T> {
  const b = bridge();
  if (!b) throw new Error('native bridge unavailable');
  try {
    return (await b.invoke(name, args ?? {})) as T;
  } catch (e) {
    throw new Error(errorText(e));
  }
}

/** Listens to a framework event; resolves to an unlisten function (a no-op outside the host). */
export async function listen(event: string, handler: (e: { event: string; payload: unknown }) => void): Promise<() => void> {
  const b = bridge();
  if (!b) return () => {};
  try {
    return await b.listen(event, handler);
  } catch {
    return () => {};
  }
}
