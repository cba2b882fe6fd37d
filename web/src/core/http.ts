// HTTP transport: the client version header, the bearer token on secure bases, the fallback base
// when the configured one cannot be reached, and one shared token refresh on a 401; a request
// belongs to the session it began in.
import { CLIENT_VERSION, configuredApiBase, configuredFallbackBase, isSecureBase, normalizeBase, UPGRADE_EVENT } from './config';
import type { AuthSession } from '@shared/records';
import type { Session } from './session';

export const INSECURE_CREDENTIALS_TEXT = 'لا يمكن إرسال بيانات الدخول عبر اتصال غير آمن.';
export const REQUEST_TIMEOUT_TEXT = 'لم يرد الخادم في الوقت المحدد. تحقق من اتصالك وحاول مرة أخرى.';
export const SESSION_ENDED_TEXT = 'انتهت الجلسة التي بدأ فيها هذا الطلب.';
/** How long one request (with its token refresh and its retry) may take, answer included. */
export const REQUEST_DEADLINE_MS = 12_000;
/** How long a token refresh's answer is waited for, past the deadline of the requests waiting on it. */
export const REFRESH_ANSWER_LIMIT_MS = 120_000;

/** A request that ran out of time; `status` 0 as for an unreachable service. */
export class RequestTimeoutError extends Error {
  constructor() {
    super(REQUEST_TIMEOUT_TEXT);
    this.name = 'RequestTimeoutError';
  }
}

/**
 * Runs `work` with an abort signal that fires after `ms`; whatever `work` still
 * awaits then (the answer's headers or its body) fails with RequestTimeoutError.
 */
export async function withDeadline<T>(ms: number, work: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new RequestTimeoutError());
    }, ms);
  });
  try {
    return await Promise.race([work(controller.signal), expired]);
  } finally {
    clearTimeout(timer);
  }
}

/** A request whose session ended (sign-out, another sign-in) before its answer came: the answer is dropped. */
export class SessionEndedError extends Error {
  constructor() {
    super(SESSION_ENDED_TEXT);
    this.name = 'SessionEndedError';
  }
}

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

/** 'ended': the session it was for ended before its answer came. */
export type RefreshOutcome = 'ok' | 'refused' | 'unreachable' | 'skipped' | 'ended';

export interface RequestInit2 {
  method?: string;
  headers?: Record<string, string>;
  body?: BodyInit | null;
  /** The body carries a password or token: only ever sent to a secure base. */
  credentials?: boolean;
}

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A JSON request; `credentials` marks a body that carries a password or token. */
export function jsonRequest(method: string, body?: unknown, credentials = false): RequestInit2 {
  return { method, body: body === undefined ? undefined : JSON.stringify(body), credentials };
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
    const message = typeof b.message === 'string' && b.message ? b.message : `HTTP ${response.status} (${code})`;
    throw new ApiError(message, response.status, code);
  }
  return body;
}

export interface TransportOptions {
  baseUrl?: string;
  fallbackBaseUrl?: string;
  fetch?: typeof fetch;
}

export class HttpTransport {
  private baseUrl: string;
  private readonly configuredBase: string;
  private readonly fallbackBase: string;
  private readonly fetchImpl: typeof fetch;
  /** The refresh under way and the session it renews: one at a time per session. */
  private refreshInFlight: { epoch: number; outcome: Promise<RefreshOutcome> } | null = null;
  /** Outcome of the most recent refresh, for telling "refused" from "unreachable". */
  private lastRefresh: RefreshOutcome | null = null;

  constructor(
    private readonly session: Session,
    opts: TransportOptions = {},
  ) {
    this.configuredBase = normalizeBase(opts.baseUrl ?? configuredApiBase());
    this.baseUrl = this.configuredBase;
    this.fallbackBase = opts.fallbackBaseUrl !== undefined ? configuredFallbackBase(opts.fallbackBaseUrl) : configuredFallbackBase();
    this.fetchImpl = opts.fetch ?? ((input, init) => fetch(input, init));
  }

  setBaseUrl(text: string): string {
    this.baseUrl = normalizeBase(text);
    return this.baseUrl;
  }

  getBaseUrl(): string {
    return this.baseUrl;
  }

  lastRefreshOutcome(): RefreshOutcome | null {
    return this.lastRefresh;
  }

  forgetLastRefresh(): void {
    this.lastRefresh = null;
  }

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

  private doFetch(base: string, path: string, init: RequestInit2, headers: Headers, signal?: AbortSignal): Promise<Response> {
    if (init.credentials && !isSecureBase(base)) return Promise.reject(new Error(INSECURE_CREDENTIALS_TEXT));
    return this.fetchImpl(base + path, {
      method: init.method ?? 'GET',
      headers,
      body: init.body ?? undefined,
      credentials: 'include',
      signal,
    });
  }

  /**
   * Every request ends within REQUEST_DEADLINE_MS: an answer, an error, or RequestTimeoutError.
   * A request with the bearer token belongs to the session it began in: it is repeated only with
   * that session's tokens, and once that session has ended it fails with SessionEndedError.
   */
  request<T = unknown>(path: string, init: RequestInit2 = {}, auth = true): Promise<T> {
    return withDeadline(REQUEST_DEADLINE_MS, (signal) => this.requestWithin<T>(path, init, auth, signal));
  }

  private async requestWithin<T>(path: string, init: RequestInit2, auth: boolean, signal: AbortSignal): Promise<T> {
    const epoch = this.session.epoch();
    // A refresh refused for this request ends the session itself: the caller then gets the service's 401.
    let refused = false;
    const ended = () => auth && !refused && epoch !== this.session.epoch();
    // A refresh under way is waited for: the token held now is the one it replaces.
    const pending = auth ? this.refreshInFlight : null;
    if (pending && pending.epoch === epoch) await pending.outcome;
    if (ended()) throw new SessionEndedError();
    const base = this.baseUrl;
    const tokenSent = this.session.accessToken();
    let response: Response;
    try {
      response = await this.doFetch(base, path, init, this.headersFor(base, init, auth, tokenSent), signal);
    } catch (e) {
      if (e instanceof Error && e.message === INSECURE_CREDENTIALS_TEXT) throw e;
      if (signal.aborted) throw new RequestTimeoutError();
      if (ended()) throw new SessionEndedError();
      let other: string | null = null;
      if (this.fallbackBase && base === this.configuredBase && this.fallbackBase !== this.configuredBase) other = this.fallbackBase;
      else if (this.fallbackBase && base === this.fallbackBase) other = this.configuredBase;
      if (!other) throw e;
      response = await this.doFetch(other, path, init, this.headersFor(other, init, auth, tokenSent), signal);
      this.baseUrl = other;
    }
    if (ended()) throw new SessionEndedError();
    if (response.status === 401 && auth && (this.session.refreshToken() || this.session.cachedUser())) {
      // Another request of this session may have renewed the token while this one was under way.
      const current = this.session.accessToken();
      const renewed = !!current && current !== tokenSent;
      const outcome = renewed ? 'ok' : await this.refreshFor(epoch);
      refused = outcome === 'refused';
      if (ended()) throw new SessionEndedError();
      if (outcome === 'ok') {
        if (signal.aborted) throw new RequestTimeoutError();
        const again = this.baseUrl;
        response = await this.doFetch(again, path, init, this.headersFor(again, init, auth, this.session.accessToken()), signal);
        if (ended()) throw new SessionEndedError();
      }
    }
    try {
      const body = (await parseResponse(response)) as T;
      if (ended()) throw new SessionEndedError();
      return body;
    } catch (e) {
      throw ended() ? new SessionEndedError() : e;
    }
  }

  /** Renews the current session's tokens; shared by every caller that meets a 401 meanwhile. */
  refreshOnce(): Promise<RefreshOutcome> {
    return this.refreshFor(this.session.epoch());
  }

  /**
   * As refreshOnce, given up waiting for after `ms` ('unreachable'); the refresh itself goes on and
   * its answer, when it comes, is still taken.
   */
  async refreshWithin(ms = REQUEST_DEADLINE_MS): Promise<RefreshOutcome> {
    try {
      return await withDeadline(ms, () => this.refreshOnce());
    } catch {
      return 'unreachable';
    }
  }

  private refreshFor(epoch: number): Promise<RefreshOutcome> {
    if (epoch !== this.session.epoch()) return Promise.resolve('ended');
    const running = this.refreshInFlight;
    if (running && running.epoch === epoch) return running.outcome;
    const entry = {
      epoch,
      outcome: this.runRefresh(epoch).then(
        (outcome) => outcome,
        () => 'unreachable' as RefreshOutcome,
      ),
    };
    this.refreshInFlight = entry;
    void entry.outcome.then((outcome) => {
      if (this.refreshInFlight === entry) this.refreshInFlight = null;
      if (outcome !== 'ended') this.lastRefresh = outcome;
    });
    return entry.outcome;
  }

  private async runRefresh(epoch: number): Promise<RefreshOutcome> {
    const base = this.baseUrl;
    if (!isSecureBase(base)) return 'skipped';
    const generation = this.session.generation();
    let response: Response;
    let session: AuthSession | null;
    try {
      // The service rotates the refresh token when it answers, so the answer is waited for past
      // the deadline of the requests that asked for it: giving it up would leave only the spent token.
      [response, session] = await withDeadline(REFRESH_ANSWER_LIMIT_MS, async (signal) => {
        const r = await this.fetchImpl(base + '/api/v1/auth/refresh', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Client-Version': CLIENT_VERSION },
          body: JSON.stringify({ refreshToken: this.session.refreshToken() ?? '' }),
          credentials: 'include',
          signal,
        });
        const ok = r.status >= 200 && r.status <= 299;
        return [r, ok ? ((await r.json().catch(() => null)) as AuthSession | null) : null] as const;
      });
    } catch {
      return epoch === this.session.epoch() ? 'unreachable' : 'ended';
    }
    // An answer for a session that has ended since is not the current one's.
    if (epoch !== this.session.epoch()) return 'ended';
    if (generation !== this.session.generation()) return this.session.accessToken() ? 'ok' : 'refused';
    if (response.status < 200 || response.status > 299) {
      if (!isRefusal(response.status)) return 'unreachable';
      this.session.clear();
      this.session.reportRefused();
      return 'refused';
    }
    if (!isObject(session) || typeof session.accessToken !== 'string' || !session.accessToken) return 'unreachable';
    this.session.renew(session.accessToken, session.refreshToken ?? this.session.refreshToken() ?? '', session.user);
    return 'ok';
  }
}
