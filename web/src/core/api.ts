// The service client: session, HTTP transport and socket together, with the endpoints of the
// core (health, releases, sign-in, the own account). Features keep their endpoints in their folder
// and call `apiClient.request`.
import { isSecureBase } from './config';
import type { AuthSession, HealthStatus, LoginRequest, ProfileUpdate, RegisterRequest, ReleaseInfo, User } from '@shared/records';
import type { Frame } from '@shared/frames';
import { ApiError, HttpTransport, isObject, isRefusal, jsonRequest, type RefreshOutcome, type RequestInit2 } from './http';
import { Session } from './session';
import { RealtimeSocket } from './socket';

export { ApiError, isRefusal, jsonRequest, parseResponse, segment, INSECURE_CREDENTIALS_TEXT, SessionEndedError } from './http';
export type { RefreshOutcome, RequestInit2 } from './http';
export { CACHED_USER_KEY, SAVED_SESSION_KEY } from './session';
export { parseServerFrame } from './socket';

export type RestoreOutcome =
  | { status: 'ok'; user: User }
  | { status: 'signed-out' }
  | { status: 'unreachable' }
  /** Another sign-out or sign-in happened while the restore ran: it changes nothing. */
  | { status: 'superseded' };

export interface ApiClientOptions {
  baseUrl?: string;
  fallbackBaseUrl?: string;
  wsUrl?: string;
  fetch?: typeof fetch;
  WebSocket?: typeof WebSocket;
  storage?: Storage | null;
  /** Load the saved session (web storage and the session store) at construction. */
  loadSession?: boolean;
}

export class ApiClient {
  readonly session: Session;
  readonly http: HttpTransport;
  readonly socket: RealtimeSocket;

  constructor(opts: ApiClientOptions = {}) {
    this.session = new Session(opts.storage);
    this.http = new HttpTransport(this.session, opts);
    this.socket = new RealtimeSocket(this.session, this.http, opts);
    this.session.onCleared(() => this.socket.disconnect());
    if (opts.loadSession !== false) this.session.load();
  }

  // ---- session -------------------------------------------------------------

  setBaseUrl(text: string): string {
    return this.http.setBaseUrl(text);
  }

  getBaseUrl(): string {
    return this.http.getBaseUrl();
  }

  setSessionTokens(accessToken: string, refreshToken: string, user?: User | null): void {
    this.session.setTokens(accessToken, refreshToken, user);
  }

  clearSession(): void {
    this.session.clear();
  }

  /** Changes when the session ends or another begins (not on a token refresh): a reply begun before belongs to another session. */
  getSessionEpoch(): number {
    return this.session.epoch();
  }

  hasSavedSession(): boolean {
    return this.session.hasSaved();
  }

  getCachedUser(): User | null {
    return this.session.cachedUser();
  }

  /** Called when the service refuses the refresh token and the session is cleared. */
  onSessionRefused(cb: () => void): () => void {
    return this.session.onRefused(cb);
  }

  loadSavedSession(): void {
    this.session.load();
  }

  whenSessionLoaded(): Promise<void> {
    return this.session.whenLoaded();
  }

  async restoreSession(): Promise<RestoreOutcome> {
    await this.session.whenLoaded();
    const s = this.session;
    if (!s.accessToken() && !s.refreshToken() && !s.cachedUser()) return { status: 'signed-out' };
    if (!s.accessToken()) {
      const outcome = await this.http.refreshWithin();
      if (outcome === 'ended') return { status: 'superseded' };
      if (outcome !== 'ok') {
        if (outcome === 'unreachable' && s.hasSaved()) return { status: 'unreachable' };
        if (outcome === 'skipped' && s.hasSaved()) return { status: 'unreachable' };
        s.clear();
        return { status: 'signed-out' };
      }
    }
    const epoch = s.epoch();
    this.http.forgetLastRefresh();
    try {
      const user = await this.request<User>('/api/v1/users/me', { method: 'GET' });
      if (!isObject(user)) throw new ApiError('HTTP 200 (error)', 200, 'error');
      if (epoch !== s.epoch()) return { status: 'superseded' };
      s.setCachedUser(user);
      return { status: 'ok', user };
    } catch (e) {
      if (!s.hasSaved()) return { status: 'signed-out' };
      // A session begun elsewhere meanwhile is not this restore's to end.
      if (epoch !== s.epoch()) return { status: 'superseded' };
      const last = this.http.lastRefreshOutcome();
      const refused = e instanceof ApiError && isRefusal(e.status) && last !== 'unreachable' && last !== 'skipped';
      if (!refused) return { status: 'unreachable' };
      s.clear();
      return { status: 'signed-out' };
    }
  }

  // ---- transport -------------------------------------------------------------

  request<T = unknown>(path: string, init: RequestInit2 = {}, auth = true): Promise<T> {
    return this.http.request<T>(path, init, auth);
  }

  refreshOnce(): Promise<RefreshOutcome> {
    return this.http.refreshOnce();
  }

  // ---- core endpoints ----------------------------------------------------------

  private takeSession(session: AuthSession): AuthSession {
    this.session.setTokens(session.accessToken, session.refreshToken, session.user);
    return session;
  }

  checkHealth() {
    return this.request<HealthStatus>('/healthz', { method: 'GET' }, false);
  }
  getLatestRelease() {
    return this.request<ReleaseInfo>('/api/v1/releases/latest', { method: 'GET' }, false);
  }
  async register(req: RegisterRequest) {
    return this.takeSession(await this.request<AuthSession>('/api/v1/auth/register', jsonRequest('POST', req, true), false));
  }
  async login(req: LoginRequest) {
    return this.takeSession(await this.request<AuthSession>('/api/v1/auth/login', jsonRequest('POST', req, true), false));
  }
  async logout() {
    // The refresh token only travels to a secure base; elsewhere the session just ends here.
    if (isSecureBase(this.getBaseUrl())) {
      try {
        await this.request('/api/v1/auth/logout', jsonRequest('POST', { refreshToken: this.session.refreshToken() ?? '' }, true), false);
      } catch {
        /* ignored */
      }
    }
    this.session.clear();
  }
  /** Sends only the fields given. */
  async updateProfile(update: Partial<ProfileUpdate>) {
    const epoch = this.session.epoch();
    const user = await this.request<User>('/api/v1/users/me', jsonRequest('PATCH', update, true));
    if (isObject(user) && this.session.hasSaved() && epoch === this.session.epoch()) this.session.setCachedUser(user);
    return user;
  }
  async deleteAccount(options?: { anonymizeDMs?: boolean; deleteOwnedServers?: boolean; transferToUserId?: string }) {
    const q = new URLSearchParams();
    if (options?.anonymizeDMs) q.set('anonymizeDMs', 'true');
    if (options?.deleteOwnedServers) q.set('deleteOwnedServers', 'true');
    if (options?.transferToUserId) q.set('transferToUserId', options.transferToUserId);
    const qs = q.toString();
    await this.request('/api/v1/users/me' + (qs ? '?' + qs : ''), { method: 'DELETE' });
    this.session.clear();
  }

  // ---- real-time socket ----------------------------------------------------

  connectWebSocket(): void {
    this.socket.connect();
  }

  disconnectWebSocket(): void {
    this.socket.disconnect();
  }

  sendWebSocketEvent(frame: { type: string; payload: unknown; ts?: string }): void {
    this.socket.send(frame);
  }

  onWebSocketEvent(cb: (frame: Frame) => void): () => void {
    return this.socket.onFrame(cb);
  }

  /** Runs after every (re)connect once the socket is open. */
  onWebSocketOpen(cb: () => void): () => void {
    return this.socket.onOpen(cb);
  }
}

export function isOverlayRoute(): boolean {
  if (typeof location === 'undefined') return false;
  const route = location.hash || location.pathname;
  return route === '#/overlay' || route === '/overlay';
}

/** The app's client; the saved session is read by `loadSavedSession` when the app starts, not here. */
export const apiClient = new ApiClient({ loadSession: false });
