// The session: tokens, the cached user, and where they are kept (web storage for the user,
// the desktop host's session store for the tokens).
import { errorText, invoke, isDesktopHost } from './native';
import type { AuthSession, User } from '@shared/records';

/** The desktop session store could not keep (save) or remove (clear) the session. */
export interface StoreFailure {
  kind: 'save' | 'clear';
  error: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export const CACHED_USER_KEY = 'qorvel_cached_user_v2';
export const SAVED_SESSION_KEY = 'qorvel_saved_session_v1';

function safeStorage(explicit: Storage | null | undefined): Storage | null {
  if (explicit !== undefined) return explicit;
  try {
    return typeof localStorage !== 'undefined' ? localStorage : null;
  } catch {
    return null;
  }
}

function decodeLegacySession(text: string): Record<string, unknown> | null {
  try {
    const v = JSON.parse(decodeURIComponent(atob(text)));
    if (isObject(v)) return v;
  } catch {
    /* not Base64 */
  }
  try {
    const v = JSON.parse(text);
    if (isObject(v)) return v;
  } catch {
    /* not JSON */
  }
  return null;
}

const hasTokens = (obj: Record<string, unknown> | null): obj is { accessToken: string; refreshToken: string; user?: unknown } =>
  !!obj && typeof obj.accessToken === 'string' && typeof obj.refreshToken === 'string' && !!obj.accessToken && !!obj.refreshToken;

export class Session {
  private access: string | null = null;
  private refresh: string | null = null;
  private user: User | null = null;
  private readonly storage: Storage | null;
  private sessionGeneration = 0;
  private sessionEpoch = 0;
  private vaultLoad: Promise<void> | null = null;
  private readonly refusedListeners = new Set<() => void>();
  private readonly clearedListeners = new Set<() => void>();
  private readonly storeFailureListeners = new Set<(failure: StoreFailure) => void>();

  constructor(storage?: Storage | null) {
    this.storage = safeStorage(storage);
  }

  accessToken(): string | null {
    return this.access;
  }

  refreshToken(): string | null {
    return this.refresh;
  }

  cachedUser(): User | null {
    return this.user;
  }

  hasSaved(): boolean {
    return !!(this.access || this.refresh);
  }

  /** Changes with every sign-in, refresh and sign-out. */
  generation(): number {
    return this.sessionGeneration;
  }

  /**
   * Which session this is: changes when one ends and when another begins, not when its tokens are
   * renewed. A request or reply begun under another epoch belongs to another session.
   */
  epoch(): number {
    return this.sessionEpoch;
  }

  /** A new session (sign-in, registration, a migrated older one). */
  setTokens(accessToken: string, refreshToken: string, user?: User | null): void {
    this.sessionEpoch++;
    this.store(accessToken, refreshToken, user);
  }

  /** The same session's tokens, renewed by a refresh. */
  renew(accessToken: string, refreshToken: string, user?: User | null): void {
    this.store(accessToken, refreshToken, user);
  }

  private store(accessToken: string, refreshToken: string, user?: User | null): void {
    this.sessionGeneration++;
    this.access = accessToken;
    this.refresh = refreshToken;
    if (user) this.user = user;
    this.save();
  }

  /** Keeps a newer record of the signed-in user. */
  setCachedUser(user: User): void {
    this.user = user;
    this.save();
  }

  clear(): void {
    this.sessionGeneration++;
    this.sessionEpoch++;
    this.access = null;
    this.refresh = null;
    this.user = null;
    this.save();
    for (const cb of [...this.clearedListeners]) cb();
  }

  /** Runs after the session is cleared, for whatever lives only as long as it (the socket). */
  onCleared(cb: () => void): () => void {
    this.clearedListeners.add(cb);
    return () => this.clearedListeners.delete(cb);
  }

  /** Called each time the desktop session store refuses to save or to clear the session. */
  onStoreFailed(cb: (failure: StoreFailure) => void): () => void {
    this.storeFailureListeners.add(cb);
    return () => this.storeFailureListeners.delete(cb);
  }

  private reportStoreFailure(kind: StoreFailure['kind'], error: unknown): void {
    const failure: StoreFailure = { kind, error: errorText(error) };
    console.warn(`session store: ${kind} failed: ${failure.error}`);
    for (const cb of [...this.storeFailureListeners]) {
      try {
        cb(failure);
      } catch (e) {
        console.error(e);
      }
    }
  }

  /** Called when the service refuses the refresh token and the session is cleared. */
  onRefused(cb: () => void): () => void {
    this.refusedListeners.add(cb);
    return () => this.refusedListeners.delete(cb);
  }

  reportRefused(): void {
    for (const cb of [...this.refusedListeners]) {
      try {
        cb();
      } catch (e) {
        console.error(e);
      }
    }
  }

  /** Settles when the desktop session store has answered (at once elsewhere). */
  async whenLoaded(): Promise<void> {
    const pending = this.vaultLoad;
    if (!pending) return;
    try {
      await pending;
    } finally {
      if (this.vaultLoad === pending) this.vaultLoad = null;
    }
  }

  /** Reads the saved session: the cached user and old-style tokens now, the session store's tokens when it answers. */
  load(): void {
    try {
      const cached = this.storage?.getItem(CACHED_USER_KEY);
      if (cached) {
        try {
          const u = JSON.parse(cached);
          this.user = isObject(u) ? (u as unknown as User) : null;
        } catch {
          this.user = null;
        }
      }
      const legacy = this.storage?.getItem(SAVED_SESSION_KEY);
      if (legacy) {
        const obj = decodeLegacySession(legacy);
        if (hasTokens(obj)) {
          this.storage?.removeItem(SAVED_SESSION_KEY);
          this.setTokens(obj.accessToken, obj.refreshToken, isObject(obj.user) ? (obj.user as unknown as User) : undefined);
        }
      }
    } catch {
      /* web storage unavailable: the session lives in memory */
    }
    if (isDesktopHost()) {
      const generation = this.sessionGeneration;
      this.vaultLoad = (async () => {
        try {
          const text = await invoke<string | null>('load_secure_session');
          if (typeof text !== 'string' || !text) return;
          const obj = JSON.parse(text);
          // Something signed in or out while the store was answering: that wins.
          if (generation !== this.sessionGeneration) return;
          if (isObject(obj) && hasTokens(obj)) {
            this.access = obj.accessToken;
            this.refresh = obj.refreshToken;
            if (isObject(obj.user)) this.user = obj.user as unknown as User;
          }
        } catch {
          /* ignored: the session stays as it was */
        }
      })();
    }
  }

  private save(): void {
    try {
      this.storage?.removeItem(SAVED_SESSION_KEY);
      if (this.user) this.storage?.setItem(CACHED_USER_KEY, JSON.stringify(this.user));
      else this.storage?.removeItem(CACHED_USER_KEY);
    } catch {
      /* ignored */
    }
    if (!isDesktopHost()) return;
    if (this.access && this.refresh) {
      const session: AuthSession = { accessToken: this.access, refreshToken: this.refresh };
      if (this.user) session.user = this.user;
      invoke('save_secure_session', { payload: JSON.stringify(session) }).catch((e) => this.reportStoreFailure('save', e));
    } else {
      invoke('clear_secure_session').catch((e) => this.reportStoreFailure('clear', e));
    }
  }
}
