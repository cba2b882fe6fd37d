import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Config } from './config.ts';
import { ApiError, notFound, unauthorized } from './errors.ts';
import { applyCors, isLoopback, parseJsonBody, readBody, redact, sendError, sendJson } from './http.ts';
import { Hub } from './hub.ts';
import { RawReply, Reply, Router, type Context } from './router.ts';
import { Store } from './store.ts';
import { compareVersions } from '../../shared/version.ts';
import { EventBus } from './events.ts';
import { areas } from './areas/index.ts';
import type { Area } from './area.ts';

export const CONTROL_PREFIX = '/__control';

/** Settings the control routes may change at run time; reset restores them. */
export interface Settings {
  minClientVersion: string;
}

/** Makes the next matching requests fail. */
export interface FailureRule {
  remaining: number;
  status: number;
  code: string;
  message: string;
  method?: string;
  /** Matches paths that start with this text. */
  path?: string;
  /** Drops the connection instead of answering, as a network failure. */
  drop?: boolean;
  /** Answers with this JSON body instead of {code, message}. */
  body?: unknown;
  /** Answers with this text as it stands (empty text: an empty body) instead of JSON. */
  raw?: string;
}

/** Holds the next matching requests back before they are handled. */
export interface DelayRule {
  remaining: number;
  ms: number;
  method?: string;
  /** Matches paths that start with this text. */
  path?: string;
}

export interface RecordedRequest {
  seq: number;
  at: string;
  method: string;
  path: string;
  query: string;
  clientVersion: string | null;
  authorized: boolean;
  origin: string | null;
  body: unknown;
  status: number;
}

export type Seeder = (svc: Service, data: unknown) => unknown;

export class Service {
  readonly store: Store;
  readonly router = new Router();
  /** Test-control routes, mounted under CONTROL_PREFIX. */
  readonly controlRouter = new Router();
  readonly hub: Hub;
  /** Deletions that cascade between areas. */
  readonly events = new EventBus();
  settings: Settings;
  failures: FailureRule[] = [];
  delays: DelayRule[] = [];
  readonly requests: RecordedRequest[] = [];
  private seq = 0;
  private readonly resetHooks: Array<() => void> = [];
  private readonly seeders = new Map<string, Seeder>();
  private readonly installed: Area<unknown>[];
  private readonly states = new Map<Area<unknown>, unknown>();
  private readonly http: Server;

  constructor(
    readonly config: Config,
    installed: ReadonlyArray<Area<unknown>> = areas,
  ) {
    this.store = new Store(config);
    this.settings = this.initialSettings();
    this.hub = new Hub(this);
    this.installed = [...installed];
    const names = new Set<string>();
    for (const area of this.installed) {
      if (names.has(area.name)) throw new Error(`area installed twice: ${area.name}`);
      names.add(area.name);
    }
    this.createStates();
    for (const area of this.installed) area.install(this);
    this.http = createServer((req, res) => {
      this.handle(req, res).catch((err) => {
        console.error('devservice: unhandled', err);
        if (!res.headersSent) sendJson(res, 500, { code: 'internal', message: 'Internal error' });
        else res.destroy();
      });
    });
    this.http.on('upgrade', (req, socket, head) => {
      if (!this.admitUpgrade(req, socket)) return;
      this.hub.handleUpgrade(req, socket, head);
    });
  }

  private initialSettings(): Settings {
    return { minClientVersion: this.config.minClientVersion };
  }

  /** At start, each area's state; on reset, a state with a `reset()` method empties itself, any other is made anew. */
  private createStates(): void {
    for (const area of this.installed) {
      const current = this.states.get(area) as { reset?: unknown } | undefined;
      if (current && typeof current.reset === 'function') (current as { reset(): void }).reset();
      else this.states.set(area, area.createState?.(this));
    }
  }

  /** The current state of an installed area (replaced on every reset: read it when needed, do not keep it). */
  state<S>(area: Area<S>): S {
    if (!this.states.has(area as Area<unknown>)) throw new Error(`area not installed: ${area.name}`);
    return this.states.get(area as Area<unknown>) as S;
  }

  /** Runs on reset, after the core state is cleared and every area's state is made anew. */
  onReset(fn: () => void): void {
    this.resetHooks.push(fn);
  }

  /** Handles one key of a seed request body. */
  addSeeder(key: string, fn: Seeder): void {
    if (this.seeders.has(key)) throw new Error(`seeder registered twice: ${key}`);
    this.seeders.set(key, fn);
  }

  seed(data: Record<string, unknown>): Record<string, unknown> {
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(data)) {
      const seeder = this.seeders.get(key);
      if (!seeder) throw new ApiError(400, 'unknown_seed', `Nothing seeds "${key}"`);
      out[key] = seeder(this, value);
    }
    return out;
  }

  reset(): void {
    this.hub.terminateAll();
    this.store.reset();
    this.settings = this.initialSettings();
    this.failures = [];
    this.delays = [];
    this.requests.length = 0;
    this.hub.received.length = 0;
    this.createStates();
    for (const fn of this.resetHooks) fn();
  }

  /** Deletes an account: its tokens go at once, then every area drops what was the user's. */
  deleteUser(userId: string): void {
    if (!this.store.users.has(userId)) return;
    this.store.deleteUser(userId);
    this.events.emit('user.deleted', { userId });
  }

  /** The user behind a bearer token, or a 401. */
  authenticate(req: IncomingMessage): { userId: string; token: string } {
    const header = req.headers.authorization ?? '';
    const m = /^Bearer\s+(\S+)$/i.exec(header);
    if (!m) throw unauthorized();
    const check = this.store.checkAccess(m[1]);
    if ('error' in check) {
      throw check.error === 'expired' ? unauthorized('token_expired', 'Access token expired') : unauthorized('invalid_token', 'Invalid access token');
    }
    return { userId: check.userId, token: m[1] };
  }

  listen(port = this.config.port): Promise<number> {
    return new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, this.config.host, () => {
        this.http.off('error', reject);
        resolve((this.http.address() as AddressInfo).port);
      });
    });
  }

  close(): Promise<void> {
    this.hub.terminateAll();
    return new Promise((resolve) => {
      this.http.close(() => resolve());
      this.http.closeAllConnections();
    });
  }

  private takeFailure(method: string, path: string): FailureRule | null {
    const rule = this.failures.find((r) => r.remaining > 0 && (!r.method || r.method === method) && (!r.path || path.startsWith(r.path)));
    if (!rule) return null;
    rule.remaining--;
    this.failures = this.failures.filter((r) => r.remaining > 0);
    return rule;
  }

  private takeDelay(method: string, path: string): number {
    const rule = this.delays.find((r) => r.remaining > 0 && (!r.method || r.method === method) && (!r.path || path.startsWith(r.path)));
    if (!rule) return 0;
    rule.remaining--;
    this.delays = this.delays.filter((r) => r.remaining > 0);
    return rule.ms;
  }

  private record(entry: Omit<RecordedRequest, 'seq' | 'at'>): void {
    this.requests.push({ seq: ++this.seq, at: new Date().toISOString(), ...entry });
    if (this.requests.length > 2000) this.requests.shift();
  }

  private admitUpgrade(req: IncomingMessage, socket: import('node:stream').Duplex): boolean {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const rule = this.takeFailure('GET', url.pathname);
    this.record({
      method: 'WS',
      path: url.pathname,
      query: url.search,
      clientVersion: url.searchParams.get('v'),
      authorized: url.searchParams.has('ticket'),
      origin: req.headers.origin ?? null,
      body: undefined,
      status: rule ? rule.status : 101,
    });
    if (!rule) return true;
    if (rule.drop) socket.destroy();
    else socket.end(`HTTP/1.1 ${rule.status} Failure\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    return false;
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = (req.method ?? 'GET').toUpperCase();
    if (url.pathname === CONTROL_PREFIX || url.pathname.startsWith(CONTROL_PREFIX + '/')) {
      await this.handleControl(req, res, url, method);
      return;
    }

    applyCors(req, res);
    if (method === 'OPTIONS') {
      sendJson(res, 204);
      return;
    }

    let status = 500;
    let loggedBody: unknown;
    try {
      const raw = await readBody(req, this.config.maxBodyBytes);
      const body = raw.length && isJson(req) ? safeParse(raw) : undefined;
      loggedBody = redact(body);

      const delay = this.takeDelay(method, url.pathname);
      if (delay > 0) await new Promise((r) => setTimeout(r, delay));

      const rule = this.takeFailure(method, url.pathname);
      if (rule) {
        status = rule.status;
        if (rule.drop) {
          req.socket.destroy();
          return;
        }
        if (rule.raw !== undefined) {
          res.writeHead(rule.status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(rule.raw) });
          res.end(rule.raw);
          return;
        }
        if (rule.body !== undefined) {
          sendJson(res, rule.status, rule.body);
          return;
        }
        throw new ApiError(rule.status, rule.code, rule.message);
      }

      const found = this.router.match(method, url.pathname);
      const gated = url.pathname.startsWith('/api/') && !(found && typeof found === 'object' && found.route.ungated);
      const version = header(req, 'x-client-version');
      if (gated && version !== null && compareVersions(version, this.settings.minClientVersion) < 0) {
        throw new ApiError(426, 'upgrade_required', 'This client version is no longer supported; please update');
      }
      if (found === null) throw notFound(`No route for ${method} ${url.pathname}`);
      if (found === 'method') throw new ApiError(405, 'method_not_allowed', `${method} is not allowed here`);

      const ctx: Context = {
        svc: this,
        req,
        res,
        method,
        path: url.pathname,
        query: url.searchParams,
        params: found.params,
        body: raw.length && isJson(req) ? parseJsonBody(raw) : undefined,
        rawBody: raw,
      };
      if (found.route.auth) {
        const { userId, token } = this.authenticate(req);
        ctx.user = this.store.users.get(userId);
        ctx.accessToken = token;
      }
      const result = await found.route.handler(ctx);
      if (result instanceof RawReply) {
        status = result.status;
        res.writeHead(result.status, { ...result.headers, 'Content-Length': result.body.length });
        res.end(result.body);
      } else if (result instanceof Reply) {
        status = result.status;
        sendJson(res, result.status, result.body);
      } else {
        status = result === undefined ? 204 : 200;
        sendJson(res, status, result);
      }
    } catch (err) {
      const apiErr = err instanceof ApiError ? err : internal(err);
      status = apiErr.status;
      sendError(res, apiErr);
    } finally {
      this.record({
        method,
        path: url.pathname,
        query: url.search,
        clientVersion: header(req, 'x-client-version'),
        authorized: Boolean(req.headers.authorization),
        origin: req.headers.origin ?? null,
        body: loggedBody,
        status,
      });
    }
  }

  private async handleControl(req: IncomingMessage, res: ServerResponse, url: URL, method: string): Promise<void> {
    // Only local tools may steer the service: no other host, and no web page (which would send an Origin).
    if (!isLoopback(req.socket.remoteAddress) || req.headers.origin !== undefined) {
      sendError(res, new ApiError(403, 'forbidden', 'Control routes are for local test tools only'));
      req.resume();
      return;
    }
    try {
      const raw = await readBody(req, this.config.maxBodyBytes);
      if (raw.length && !isJson(req)) throw new ApiError(415, 'unsupported_media_type', 'Send JSON');
      const path = url.pathname.slice(CONTROL_PREFIX.length) || '/';
      const found = this.controlRouter.match(method, path);
      if (found === null) throw notFound(`No control route for ${method} ${path}`);
      if (found === 'method') throw new ApiError(405, 'method_not_allowed', `${method} is not allowed here`);
      const result = await found.route.handler({
        svc: this,
        req,
        res,
        method,
        path,
        query: url.searchParams,
        params: found.params,
        body: parseJsonBody(raw),
        rawBody: raw,
      });
      if (result instanceof Reply) sendJson(res, result.status, result.body);
      else sendJson(res, result === undefined ? 204 : 200, result);
    } catch (err) {
      sendError(res, err instanceof ApiError ? err : internal(err));
    }
  }
}

function header(req: IncomingMessage, name: string): string | null {
  const v = req.headers[name];
  return typeof v === 'string' ? v : null;
}

function isJson(req: IncomingMessage): boolean {
  const type = req.headers['content-type'];
  return type === undefined || /\bjson\b/i.test(type);
}

function safeParse(raw: Buffer): unknown {
  try {
    return JSON.parse(raw.toString('utf8'));
  } catch {
    return undefined;
  }
}

function internal(err: unknown): ApiError {
  console.error('devservice: handler failed', err);
  return new ApiError(500, 'internal', 'Internal error');
}
