// The single service client: REST core, session persistence and the real-time socket.
import {
  CLIENT_VERSION,
  configuredApiBase,
  configuredFallbackBase,
  isSecureBase,
  normalizeBase,
  RECONNECT_DELAY_MS,
  socketBase,
  UPGRADE_CLOSE_CODE,
  UPGRADE_EVENT,
  WS_URL,
} from './config';
import { invoke, isDesktopHost } from './native';
import type {
  AuthSession,
  Attachment,
  Channel,
  DmThread,
  Friend,
  FriendRequest,
  HealthStatus,
  LoginRequest,
  Member,
  Message,
  MessagePage,
  ProfileUpdate,
  RegisterRequest,
  ReleaseInfo,
  RtcToken,
  Server,
  User,
  VoiceState,
} from '@shared/records';
import type { Frame } from '@shared/frames';

export const CACHED_USER_KEY = 'qorvel_cached_user_v2';
export const SAVED_SESSION_KEY = 'qorvel_saved_session_v1';

export const INSECURE_CREDENTIALS_TEXT = 'لا يمكن إرسال بيانات الدخول عبر اتصال غير آمن.';

/** A reply outside 200..299. */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: string,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

/** The service definitely refused the session (as opposed to being unreachable or overloaded). */
export function isRefusal(status: number): boolean {
  return status === 400 || status === 401 || status === 403;
}

export type RefreshOutcome = 'ok' | 'refused' | 'unreachable' | 'skipped';
export type RestoreOutcome =
  | { status: 'ok'; user: User }
  | { status: 'signed-out' }
  | { status: 'unreachable' }
  /** Another sign-out or sign-in happened while the restore ran: it changes nothing. */
  | { status: 'superseded' };

export interface RequestInit2 {
  method?: string;
  headers?: Record<string, string>;
  body?: BodyInit | null;
  /** The body carries a password or token: only ever sent to a secure base. */
  credentials?: boolean;
}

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

type FrameListener = (frame: Frame) => void;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Accepts only objects whose type begins "server." and whose payload is an object. */
export function parseServerFrame(text: string): Frame | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(v)) return null;
  if (typeof v.type !== 'string' || !v.type.startsWith('server.')) return null;
  if (!isObject(v.payload)) return null;
  return v as unknown as Frame;
}

function fullyDecoded(v: string): string {
  let cur = v;
  for (let i = 0; i < 4; i++) {
    let next: string;
    try {
      next = decodeURIComponent(cur);
    } catch {
      return cur;
    }
    if (next === cur) return cur;
    cur = next;
  }
  return cur;
}

/** One escaped path segment; empty, "." and ".." (also encoded) are refused. */
export function segment(value: unknown): string {
  const raw = value == null ? '' : String(value);
  const decoded = fullyDecoded(raw).trim();
  if (decoded === '' || decoded === '.' || decoded === '..') {
    throw new Error(`Invalid path parameter: "${raw}"`);
  }
  return encodeURIComponent(raw);
}

export function cleanInviteCode(code: string): string {
  return (code ?? '')
    .trim()
    .replace(/^qorvel:\/\/invite\//i, '')
    .replace(/\/+$/, '');
}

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

export async function parseResponse(response: Response): Promise<unknown> {
  if (response.status === 426) window.dispatchEvent(new Event(UPGRADE_EVENT));
  if (response.status === 204) return undefined;
  const text = await response.text();
  let body: unknown = null;
  if (text !== '') {
    try {
      body = JSON.parse(text);
    } catch {
      body = { code: 'parse_error', message: text };
    }
  }
  if (response.status < 200 || response.status > 299) {
    const b = isObject(body) ? body : {};
    const code = typeof b.code === 'string' && b.code ? b.code : 'error';
    const message =
      typeof b.message === 'string' && b.message ? b.message : `HTTP ${response.status} (${code})`;
    throw new ApiError(message, response.status, code);
  }
  return body;
}

export class ApiClient {
  baseUrl: string;
  readonly configuredBase: string;
  readonly fallbackBase: string;
  accessToken: string | null = null;
  refreshToken: string | null = null;
  cachedUser: User | null = null;
  ws: WebSocket | null = null;
  wsListeners = new Set<FrameListener>();
  wsOpenListeners = new Set<() => void>();
  wsReconnectTimer: ReturnType<typeof setTimeout> | null = null;
  isExplicitDisconnect = false;
  vaultLoadPromise: Promise<void> | null = null;
  /** Outcome of the most recent refresh, for telling "refused" from "unreachable". */
  lastRefreshOutcome: RefreshOutcome | null = null;

  private readonly wsUrl: string;
  private readonly fetchImpl: typeof fetch;
  private readonly WS: typeof WebSocket | undefined;
  private readonly storage: Storage | null;
  private sessionGeneration = 0;
  private clearCount = 0;
  private wsGeneration = 0;
  private refreshInFlight: Promise<RefreshOutcome> | null = null;
  private refusedListeners = new Set<() => void>();

  constructor(opts: ApiClientOptions = {}) {
    this.configuredBase = normalizeBase(opts.baseUrl ?? configuredApiBase());
    this.baseUrl = this.configuredBase;
    this.fallbackBase = opts.fallbackBaseUrl !== undefined ? configuredFallbackBase(opts.fallbackBaseUrl) : configuredFallbackBase();
    this.wsUrl = opts.wsUrl ?? WS_URL;
    this.fetchImpl = opts.fetch ?? ((input, init) => fetch(input, init));
    this.WS = opts.WebSocket ?? (typeof WebSocket !== 'undefined' ? WebSocket : undefined);
    this.storage = safeStorage(opts.storage);
    if (opts.loadSession !== false) this.loadSavedSession();
  }

  // ---- session -------------------------------------------------------------

  setBaseUrl(text: string): string {
    this.baseUrl = normalizeBase(text);
    return this.baseUrl;
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  setSessionTokens(accessToken: string, refreshToken: string, user?: User | null): void {
    this.sessionGeneration++;
    this.accessToken = accessToken;
    this.refreshToken = refreshToken;
    if (user) this.cachedUser = user;
    this.saveSessionToStorage();
  }

  clearSession(): void {
    this.sessionGeneration++;
    this.clearCount++;
    this.accessToken = null;
    this.refreshToken = null;
    this.cachedUser = null;
    this.saveSessionToStorage();
    this.disconnectWebSocket();
  }

  /** Changes with every sign-in, refresh and sign-out. */
  getSessionGeneration(): number {
    return this.sessionGeneration;
  }

  /** Changes only when the session is cleared: a reply begun before that belongs to an ended session. */
  getSessionEpoch(): number {
    return this.clearCount;
  }

  hasSavedSession(): boolean {
    return !!(this.accessToken || this.refreshToken);
  }

  getCachedUser(): User | null {
    return this.cachedUser;
  }

  getRefreshToken(): string | null {
    return this.refreshToken;
  }

  /** Called when the service refuses the refresh token and the session is cleared. */
  onSessionRefused(cb: () => void): () => void {
    this.refusedListeners.add(cb);
    return () => this.refusedListeners.delete(cb);
  }

  loadSavedSession(): void {
    try {
      const cached = this.storage?.getItem(CACHED_USER_KEY);
      if (cached) {
        try {
          const u = JSON.parse(cached);
          this.cachedUser = isObject(u) ? (u as unknown as User) : null;
        } catch {
          this.cachedUser = null;
        }
      }
      const legacy = this.storage?.getItem(SAVED_SESSION_KEY);
      if (legacy) {
        const obj = decodeLegacySession(legacy);
        if (obj && typeof obj.accessToken === 'string' && typeof obj.refreshToken === 'string' && obj.accessToken && obj.refreshToken) {
          this.storage?.removeItem(SAVED_SESSION_KEY);
          this.setSessionTokens(obj.accessToken, obj.refreshToken, isObject(obj.user) ? (obj.user as unknown as User) : undefined);
        }
      }
    } catch {
      /* web storage unavailable: the session lives in memory */
    }
    if (isDesktopHost()) {
      const generation = this.sessionGeneration;
      this.vaultLoadPromise = (async () => {
        try {
          const text = await invoke<string | null>('load_secure_session');
          if (typeof text !== 'string' || !text) return;
          const obj = JSON.parse(text);
          // Something signed in or out while the store was answering: that wins.
          if (generation !== this.sessionGeneration) return;
          if (isObject(obj) && typeof obj.accessToken === 'string' && typeof obj.refreshToken === 'string' && obj.accessToken && obj.refreshToken) {
            this.accessToken = obj.accessToken;
            this.refreshToken = obj.refreshToken;
            if (isObject(obj.user)) this.cachedUser = obj.user as unknown as User;
          }
        } catch {
          /* ignored: the session stays as it was */
        }
      })();
    }
  }

  saveSessionToStorage(): void {
    try {
      this.storage?.removeItem(SAVED_SESSION_KEY);
      if (this.cachedUser) this.storage?.setItem(CACHED_USER_KEY, JSON.stringify(this.cachedUser));
      else this.storage?.removeItem(CACHED_USER_KEY);
    } catch {
      /* ignored */
    }
    if (!isDesktopHost()) return;
    if (this.accessToken && this.refreshToken) {
      const session: AuthSession = { accessToken: this.accessToken, refreshToken: this.refreshToken };
      if (this.cachedUser) session.user = this.cachedUser;
      invoke('save_secure_session', { payload: JSON.stringify(session) }).catch(() => {});
    } else {
      invoke('clear_secure_session').catch(() => {});
    }
  }

  async restoreSession(): Promise<RestoreOutcome> {
    if (this.vaultLoadPromise) {
      await this.vaultLoadPromise;
      this.vaultLoadPromise = null;
    }
    if (!this.accessToken && !this.refreshToken && !this.cachedUser) return { status: 'signed-out' };
    if (!this.accessToken) {
      const outcome = await this.refreshOnce();
      if (outcome !== 'ok') {
        if (outcome === 'unreachable' && this.hasSavedSession()) return { status: 'unreachable' };
        if (outcome === 'skipped' && this.hasSavedSession()) return { status: 'unreachable' };
        this.clearSession();
        return { status: 'signed-out' };
      }
    }
    const epoch = this.clearCount;
    this.lastRefreshOutcome = null;
    try {
      const user = (await this.request('/api/v1/users/me', { method: 'GET' })) as User;
      if (!isObject(user)) throw new ApiError('HTTP 200 (error)', 200, 'error');
      if (epoch !== this.clearCount) return { status: 'superseded' };
      this.cachedUser = user;
      this.saveSessionToStorage();
      return { status: 'ok', user };
    } catch (e) {
      if (!this.hasSavedSession()) return { status: 'signed-out' };
      // A session begun elsewhere meanwhile is not this restore's to end.
      if (epoch !== this.clearCount) return { status: 'superseded' };
      const refused = e instanceof ApiError && isRefusal(e.status) && this.lastRefreshOutcome !== 'unreachable' && this.lastRefreshOutcome !== 'skipped';
      if (!refused) return { status: 'unreachable' };
      this.clearSession();
      return { status: 'signed-out' };
    }
  }

  // ---- REST core -----------------------------------------------------------

  private headersFor(base: string, init: RequestInit2, auth: boolean, token: string | null): Headers {
    const headers = new Headers(init.headers ?? {});
    headers.set('X-Client-Version', CLIENT_VERSION);
    const body = init.body;
    if (!headers.has('Content-Type') && body != null && !(typeof FormData !== 'undefined' && body instanceof FormData)) {
      headers.set('Content-Type', 'application/json');
    }
    if (auth && token && isSecureBase(base)) headers.set('Authorization', `Bearer ${token}`);
    return headers;
  }

  private doFetch(base: string, path: string, init: RequestInit2, headers: Headers): Promise<Response> {
    if (init.credentials && !isSecureBase(base)) return Promise.reject(new Error(INSECURE_CREDENTIALS_TEXT));
    return this.fetchImpl(base + path, {
      method: init.method ?? 'GET',
      headers,
      body: init.body ?? undefined,
      credentials: 'include',
    });
  }

  async request<T = unknown>(path: string, init: RequestInit2 = {}, auth = true): Promise<T> {
    const base = this.baseUrl;
    const tokenSent = this.accessToken;
    let response: Response;
    try {
      response = await this.doFetch(base, path, init, this.headersFor(base, init, auth, tokenSent));
    } catch (e) {
      if (e instanceof Error && e.message === INSECURE_CREDENTIALS_TEXT) throw e;
      let other: string | null = null;
      if (this.fallbackBase && base === this.configuredBase && this.fallbackBase !== this.configuredBase) other = this.fallbackBase;
      else if (this.fallbackBase && base === this.fallbackBase) other = this.configuredBase;
      if (!other) throw e;
      response = await this.doFetch(other, path, init, this.headersFor(other, init, auth, tokenSent));
      this.baseUrl = other;
    }
    if (response.status === 401 && auth && (this.refreshToken || this.cachedUser)) {
      // Another request may have refreshed already while this one was under way.
      const renewed = this.accessToken && this.accessToken !== tokenSent;
      const ok = renewed || (await this.refreshOnce()) === 'ok';
      if (ok) {
        const again = this.baseUrl;
        response = await this.doFetch(again, path, init, this.headersFor(again, init, auth, this.accessToken));
      }
    }
    return (await parseResponse(response)) as T;
  }

  /** Shared by every caller that meets a 401 at the same time. */
  refreshOnce(): Promise<RefreshOutcome> {
    if (!this.refreshInFlight) {
      this.refreshInFlight = this.runRefresh().then(
        (outcome) => {
          this.refreshInFlight = null;
          this.lastRefreshOutcome = outcome;
          return outcome;
        },
        () => {
          this.refreshInFlight = null;
          this.lastRefreshOutcome = 'unreachable';
          return 'unreachable' as RefreshOutcome;
        },
      );
    }
    return this.refreshInFlight;
  }

  async tryRefreshSession(): Promise<boolean> {
    return (await this.refreshOnce()) === 'ok';
  }

  private async runRefresh(): Promise<RefreshOutcome> {
    const base = this.baseUrl;
    if (!isSecureBase(base)) return 'skipped';
    const generation = this.sessionGeneration;
    let response: Response;
    try {
      response = await this.fetchImpl(base + '/api/v1/auth/refresh', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Client-Version': CLIENT_VERSION },
        body: JSON.stringify({ refreshToken: this.refreshToken ?? '' }),
        credentials: 'include',
      });
    } catch {
      return 'unreachable';
    }
    if (generation !== this.sessionGeneration) return this.accessToken ? 'ok' : 'refused';
    if (response.status < 200 || response.status > 299) {
      if (!isRefusal(response.status)) return 'unreachable';
      this.clearSession();
      for (const cb of [...this.refusedListeners]) {
        try {
          cb();
        } catch (e) {
          console.error(e);
        }
      }
      return 'refused';
    }
    let session: AuthSession;
    try {
      session = (await response.json()) as AuthSession;
    } catch {
      return 'unreachable';
    }
    if (!isObject(session) || typeof session.accessToken !== 'string' || !session.accessToken) return 'unreachable';
    this.setSessionTokens(session.accessToken, session.refreshToken ?? this.refreshToken ?? '', session.user);
    return 'ok';
  }

  private json(method: string, body?: unknown, credentials = false): RequestInit2 {
    return { method, body: body === undefined ? undefined : JSON.stringify(body), credentials };
  }

  private takeSession(session: AuthSession): AuthSession {
    this.setSessionTokens(session.accessToken, session.refreshToken, session.user);
    return session;
  }

  // ---- endpoints -----------------------------------------------------------

  checkHealth() {
    return this.request<HealthStatus>('/healthz', { method: 'GET' }, false);
  }
  getLatestRelease() {
    return this.request<ReleaseInfo>('/api/v1/releases/latest', { method: 'GET' }, false);
  }
  async register(req: RegisterRequest) {
    return this.takeSession(await this.request<AuthSession>('/api/v1/auth/register', this.json('POST', req, true), false));
  }
  async login(req: LoginRequest) {
    return this.takeSession(await this.request<AuthSession>('/api/v1/auth/login', this.json('POST', req, true), false));
  }
  async recoverAccount(username: string, recoveryCode: string, newPassword: string) {
    return this.takeSession(
      await this.request<AuthSession>('/api/v1/auth/recover', this.json('POST', { username, recoveryCode, newPassword }, true), false),
    );
  }
  async logout() {
    // The refresh token only travels to a secure base; elsewhere the session just ends here.
    if (isSecureBase(this.baseUrl)) {
      try {
        await this.request('/api/v1/auth/logout', this.json('POST', { refreshToken: this.refreshToken ?? '' }, true), false);
      } catch {
        /* ignored */
      }
    }
    this.clearSession();
  }
  async logoutAll() {
    try {
      await this.request('/api/v1/auth/logout-all', { method: 'POST' });
    } catch {
      /* ignored */
    }
    this.clearSession();
  }
  async updateProfile(update: ProfileUpdate) {
    const epoch = this.clearCount;
    const user = await this.request<User>('/api/v1/users/me', this.json('PATCH', update, true));
    if (isObject(user) && this.hasSavedSession() && epoch === this.clearCount) {
      this.cachedUser = user;
      this.saveSessionToStorage();
    }
    return user;
  }
  changePassword(currentPassword: string, newPassword: string) {
    return this.request('/api/v1/users/me/password', this.json('POST', { currentPassword, newPassword }, true));
  }
  async deleteAccount(options?: { anonymizeDMs?: boolean; deleteOwnedServers?: boolean; transferToUserId?: string }) {
    const q = new URLSearchParams();
    if (options?.anonymizeDMs) q.set('anonymizeDMs', 'true');
    if (options?.deleteOwnedServers) q.set('deleteOwnedServers', 'true');
    if (options?.transferToUserId) q.set('transferToUserId', options.transferToUserId);
    const qs = q.toString();
    await this.request('/api/v1/users/me' + (qs ? '?' + qs : ''), { method: 'DELETE' });
    this.clearSession();
  }
  exportMyData() {
    return this.request('/api/v1/users/me/export', { method: 'GET' });
  }
  acceptUpdatedConsents(consents: object) {
    return this.request('/api/v1/users/me/consents', this.json('POST', consents));
  }
  async getUserProfile(idOrName: string) {
    return this.request<User>(`/api/v1/users/${segment(idOrName)}/profile`, { method: 'GET' });
  }
  listFriends() {
    return this.request<Friend[]>('/api/v1/friends', { method: 'GET' });
  }
  listFriendRequests() {
    return this.request<{ incoming: FriendRequest[]; outgoing: FriendRequest[] }>('/api/v1/friends/requests', { method: 'GET' });
  }
  sendFriendRequest(username: string) {
    return this.request('/api/v1/friends/requests', this.json('POST', { username }));
  }
  async acceptFriendRequest(id: string) {
    return this.request(`/api/v1/friends/requests/${segment(id)}/accept`, { method: 'POST' });
  }
  async declineFriendRequest(id: string) {
    return this.request(`/api/v1/friends/requests/${segment(id)}/decline`, { method: 'POST' });
  }
  async removeFriend(userId: string) {
    return this.request(`/api/v1/friends/${segment(userId)}`, { method: 'DELETE' });
  }
  listMyServers() {
    return this.request<Server[]>('/api/v1/servers', { method: 'GET' });
  }
  createServer(req: { name: string; iconColor: string }) {
    return this.request<Server>('/api/v1/servers', this.json('POST', { name: req.name, iconColor: req.iconColor }));
  }
  async deleteServer(serverId: string) {
    return this.request(`/api/v1/servers/${segment(serverId)}`, { method: 'DELETE' });
  }
  async leaveServer(serverId: string) {
    return this.request(`/api/v1/servers/${segment(serverId)}/leave`, { method: 'POST' });
  }
  async transferServerOwnership(serverId: string, newOwnerId: string) {
    return this.request(`/api/v1/servers/${segment(serverId)}/transfer-ownership`, this.json('POST', { newOwnerId }));
  }
  async listServerMembers(serverId: string) {
    return this.request<Member[]>(`/api/v1/servers/${segment(serverId)}/members`, { method: 'GET' });
  }
  async kickMember(serverId: string, userId: string) {
    return this.request(`/api/v1/servers/${segment(serverId)}/members/${segment(userId)}/kick`, { method: 'POST' });
  }
  async banMember(serverId: string, userId: string, reason = '') {
    return this.request(`/api/v1/servers/${segment(serverId)}/members/${segment(userId)}/ban`, this.json('POST', { reason }));
  }
  async listChannels(serverId: string) {
    return this.request<Channel[]>(`/api/v1/servers/${segment(serverId)}/channels`, { method: 'GET' });
  }
  async createChannel(serverId: string, req: { name: string; kind: string; position: number; maxParticipants: number }) {
    const { name, kind, position, maxParticipants } = req;
    return this.request<Channel>(`/api/v1/servers/${segment(serverId)}/channels`, this.json('POST', { name, kind, position, maxParticipants }));
  }
  async deleteChannel(channelId: string) {
    return this.request(`/api/v1/channels/${segment(channelId)}`, { method: 'DELETE' });
  }
  async listServerVoiceStates(serverId: string): Promise<VoiceState[]> {
    try {
      const list = await this.request<VoiceState[]>(`/api/v1/servers/${segment(serverId)}/voice-states`, { method: 'GET' });
      return Array.isArray(list) ? list : [];
    } catch {
      return [];
    }
  }
  async createInvite(serverId: string, options: object = { maxUses: 0, expiresInHours: 24 }) {
    return this.request<{ code: string }>(`/api/v1/servers/${segment(serverId)}/invites`, this.json('POST', options));
  }
  async joinByInvite(code: string) {
    return this.request<Server>(`/api/v1/invites/${segment(cleanInviteCode(code))}/join`, { method: 'POST' });
  }
  async listChannelMessages(channelId: string, beforeCreatedAt?: string | null, beforeId?: string | null, limit = 50) {
    const q = new URLSearchParams();
    q.set('limit', String(limit));
    if (beforeCreatedAt && beforeId) {
      q.set('beforeCreatedAt', beforeCreatedAt);
      q.set('beforeId', beforeId);
    }
    return this.request<MessagePage>(`/api/v1/channels/${segment(channelId)}/messages?${q.toString()}`, { method: 'GET' });
  }
  async sendChannelMessage(channelId: string, content: string, replyToId?: string | null, attachments?: Attachment[]) {
    const body: Record<string, unknown> = { content, replyToId: replyToId ?? null };
    if (attachments && attachments.length) body.attachments = attachments;
    return this.request<Message>(`/api/v1/channels/${segment(channelId)}/messages`, this.json('POST', body));
  }
  async editChannelMessage(channelId: string, messageId: string, content: string) {
    return this.request<Message>(`/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}`, this.json('PATCH', { content }));
  }
  async addReaction(channelId: string, messageId: string, emoji: string) {
    return this.request<Record<string, string[]>>(
      `/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}/reactions`,
      this.json('POST', { emoji }),
    );
  }
  async removeReaction(channelId: string, messageId: string, emoji: string) {
    return this.request(`/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}/reactions/${segment(emoji)}`, {
      method: 'DELETE',
    });
  }
  async uploadAttachment(channelId: string, file: Blob & { name?: string }) {
    const form = new FormData();
    form.append('file', file, file.name ?? 'file');
    return this.request<Attachment>(`/api/v1/channels/${segment(channelId)}/attachments`, { method: 'POST', body: form });
  }
  async deleteChannelMessage(channelId: string, messageId: string) {
    return this.request(`/api/v1/channels/${segment(channelId)}/messages/${segment(messageId)}`, { method: 'DELETE' });
  }
  async markChannelRead(channelId: string, lastReadMessageId?: string | null) {
    return this.request(`/api/v1/channels/${segment(channelId)}/read`, this.json('POST', { lastReadMessageId: lastReadMessageId ?? null }));
  }
  async issueVoiceToken(channelId: string) {
    return this.request<RtcToken>(`/api/v1/channels/${segment(channelId)}/rtc-token`, { method: 'POST' });
  }
  listDMThreads() {
    return this.request<DmThread[]>('/api/v1/dms', { method: 'GET' });
  }
  openDMThread(targetUsername: string) {
    return this.request<DmThread>('/api/v1/dms', this.json('POST', { targetUsername }));
  }
  async listDMMessages(threadId: string) {
    return this.request<{ messages: Message[] }>(`/api/v1/dms/${segment(threadId)}/messages`, { method: 'GET' });
  }
  async sendDMMessage(threadId: string, content: string) {
    return this.request<Message>(`/api/v1/dms/${segment(threadId)}/messages`, this.json('POST', { content }));
  }
  createReport(targetUserId: string, category: string, details: string, serverId?: string | null, messageId?: string | null) {
    return this.request(
      '/api/v1/reports',
      this.json('POST', { targetUserId, category, details, serverId: serverId ?? null, messageId: messageId ?? null }),
    );
  }

  // ---- real-time socket ----------------------------------------------------

  connectWebSocket(): void {
    this.cancelReconnect();
    if (!this.accessToken) return;
    this.isExplicitDisconnect = false;
    const generation = ++this.wsGeneration;
    this.dropSocket();
    void this.openAuthenticatedWebSocket(generation);
  }

  async openAuthenticatedWebSocket(generation = this.wsGeneration): Promise<void> {
    const current = () => !this.isExplicitDisconnect && !!this.accessToken && generation === this.wsGeneration;
    if (!current()) return;
    // The ticket and the auth frame travel only over a secure socket.
    if (!isSecureBase(socketBase(this.baseUrl, this.wsUrl))) return;
    let ticket = '';
    try {
      const reply = await this.request<{ ticket?: string } | null>('/api/v1/ws/ticket', { method: 'POST' });
      if (reply && typeof reply.ticket === 'string') ticket = reply.ticket;
    } catch {
      /* falls back to the auth frame */
    }
    if (!current() || !this.WS) return;
    // The ticket request may have moved the API base to the fallback.
    const base = socketBase(this.baseUrl, this.wsUrl);
    if (!isSecureBase(base)) return;
    const q = new URLSearchParams();
    if (ticket) q.set('ticket', ticket);
    q.set('v', CLIENT_VERSION);
    const authToken = this.accessToken;
    let ws: WebSocket;
    try {
      ws = new this.WS(`${base}/ws?${q.toString()}`);
    } catch {
      this.scheduleReconnect(generation);
      return;
    }
    ws.onopen = () => {
      if (generation !== this.wsGeneration || this.ws !== ws) return;
      if (!ticket && ws.readyState === 1) {
        ws.send(JSON.stringify({ type: 'client.auth', payload: { token: authToken }, ts: new Date().toISOString() }));
      }
      for (const cb of [...this.wsOpenListeners]) {
        try {
          cb();
        } catch (e) {
          console.error('socket open listener failed:', e);
        }
      }
    };
    ws.onmessage = (ev: MessageEvent) => {
      if (generation !== this.wsGeneration || typeof ev.data !== 'string') return;
      const frame = parseServerFrame(ev.data);
      if (!frame) return;
      for (const cb of [...this.wsListeners]) {
        try {
          cb(frame);
        } catch (e) {
          console.error('socket listener failed:', e);
        }
      }
    };
    ws.onclose = (ev: CloseEvent) => {
      if (ev.code === UPGRADE_CLOSE_CODE) window.dispatchEvent(new Event(UPGRADE_EVENT));
      if (this.ws === ws) this.ws = null;
      if (generation !== this.wsGeneration) return;
      this.scheduleReconnect(generation);
    };
    ws.onerror = () => {
      try {
        ws.close();
      } catch {
        /* ignored */
      }
    };
    this.ws = ws;
  }

  private scheduleReconnect(generation: number): void {
    if (generation !== this.wsGeneration || this.isExplicitDisconnect || !this.accessToken) return;
    this.cancelReconnect();
    this.wsReconnectTimer = setTimeout(() => {
      this.wsReconnectTimer = null;
      this.connectWebSocket();
    }, RECONNECT_DELAY_MS);
  }

  private cancelReconnect(): void {
    if (this.wsReconnectTimer) clearTimeout(this.wsReconnectTimer);
    this.wsReconnectTimer = null;
  }

  private dropSocket(): void {
    const old = this.ws;
    this.ws = null;
    if (old) {
      try {
        old.close();
      } catch {
        /* ignored */
      }
    }
  }

  disconnectWebSocket(): void {
    this.isExplicitDisconnect = true;
    this.wsGeneration++;
    this.cancelReconnect();
    this.dropSocket();
  }

  sendWebSocketEvent(frame: { type: string; payload: unknown; ts?: string }): void {
    const ws = this.ws;
    if (!ws || ws.readyState !== 1) return;
    try {
      ws.send(JSON.stringify(frame));
    } catch {
      /* dropped */
    }
  }

  sendWsMessage(frame: { type: string; payload: unknown; ts?: string }): void {
    this.sendWebSocketEvent(frame);
  }

  onWebSocketEvent(cb: FrameListener): () => void {
    this.wsListeners.add(cb);
    return () => this.wsListeners.delete(cb);
  }

  /** Runs after every (re)connect once the socket is open. */
  onWebSocketOpen(cb: () => void): () => void {
    this.wsOpenListeners.add(cb);
    return () => this.wsOpenListeners.delete(cb);
  }
}

export function isOverlayRoute(): boolean {
  if (typeof location === 'undefined') return false;
  const route = location.hash || location.pathname;
  return route === '#/overlay' || route === '/overlay';
}

export const apiClient = new ApiClient({ loadSession: !isOverlayRoute() });
