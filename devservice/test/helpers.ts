import { WebSocket } from 'ws';
import { defaultConfig, type Config } from '../src/config.ts';
import { CLIENT_VERSION } from '../../shared/project.ts';
import type { Area } from '../src/area.ts';
import { Service } from '../src/service.ts';
import { areas } from '../src/areas/index.ts';

export interface Harness {
  svc: Service;
  base: string;
  api(
    method: string,
    path: string,
    opts?: { body?: unknown; token?: string; version?: string | null; headers?: Record<string, string> },
  ): Promise<{ status: number; body: any; headers: Headers }>;
  control(method: string, path: string, body?: unknown): Promise<any>;
  register(username: string, password?: string): Promise<{ accessToken: string; refreshToken: string; user: any }>;
  /** A signed-in socket past its ready frame. */
  connect(token: string): Promise<Client>;
  /**
   * Resolves once the service has handled every frame these clients sent so far and each of them has
   * received every frame the service sent it before: a frame that has not come by then is not coming.
   */
  settle(...clients: Client[]): Promise<void>;
  close(): Promise<void>;
}

let settleMarks = 0;

export async function start(overrides: Partial<Config> = {}, installed: ReadonlyArray<Area<unknown>> = areas): Promise<Harness> {
  const svc = new Service(defaultConfig({ port: 0, ...overrides }), installed);
  const port = await svc.listen(0);
  const base = `http://127.0.0.1:${port}`;
  const api: Harness['api'] = async (method, path, opts = {}) => {
    const headers: Record<string, string> = { ...opts.headers };
    if (opts.version !== null) headers['X-Client-Version'] = opts.version ?? CLIENT_VERSION;
    if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
    if (opts.body !== undefined) headers['Content-Type'] = 'application/json';
    const res = await fetch(base + path, {
      method,
      headers,
      body: opts.body === undefined ? undefined : typeof opts.body === 'string' ? opts.body : JSON.stringify(opts.body),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : undefined, headers: res.headers };
  };
  const control: Harness['control'] = async (method, path, body) => {
    const res = await fetch(`${base}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`control ${path}: ${res.status} ${text}`);
    return text ? JSON.parse(text) : undefined;
  };
  const register: Harness['register'] = async (username, password = 'password123') => {
    const res = await api('POST', '/api/v1/auth/register', {
      body: { username, password, ageConfirmed: true, termsAccepted: true, privacyAccepted: true },
    });
    if (res.status !== 201) throw new Error(`register ${username}: ${res.status} ${JSON.stringify(res.body)}`);
    return res.body;
  };
  const connect: Harness['connect'] = async (token) => {
    const { body } = await api('POST', '/api/v1/ws/ticket', { token });
    const c = new Client(wsUrl(base, `ticket=${encodeURIComponent(body.ticket)}&v=${CLIENT_VERSION}`));
    await c.next('server.ready');
    return c;
  };
  const settle: Harness['settle'] = async (...clients) => {
    // One socket's frames are handled in order, as they arrive: once the service has logged a marker
    // sent after them, they are handled. Its reply marker then follows everything sent before it.
    const marks = clients.map((c) => {
      const id = `settle-${++settleMarks}`;
      c.send('client.test_marker', { id });
      return id;
    });
    const connectionIds = await Promise.all(
      marks.map(async (id) => {
        for (;;) {
          const got = svc.hub.received.find((r) => (r.frame as { payload?: { id?: unknown } } | null)?.payload?.id === id);
          if (got) return got.connectionId;
          await new Promise((r) => setImmediate(r));
        }
      }),
    );
    await Promise.all(
      clients.map(async (c, i) => {
        const [conn] = svc.hub.select({ filter: (x) => x.id === connectionIds[i] });
        if (!conn) throw new Error('settle: the socket is gone');
        svc.hub.sendRaw(conn, JSON.stringify({ type: 'test.marker', payload: { id: marks[i] } }));
        const back = await c.next('test.marker');
        if (back.payload.id !== marks[i]) throw new Error(`settle: marker ${back.payload.id} instead of ${marks[i]}`);
      }),
    );
  };
  return { svc, base, api, control, register, connect, settle, close: () => svc.close() };
}

/** A socket client that queues frames and close events for awaiting. */
export class Client {
  readonly ws: WebSocket;
  private frames: any[] = [];
  private waiters: Array<() => void> = [];
  closed: Promise<{ code: number; reason: string }>;

  constructor(url: string) {
    this.ws = new WebSocket(url);
    this.ws.on('message', (data) => {
      this.frames.push(JSON.parse(data.toString()));
      this.waiters.splice(0).forEach((w) => w());
    });
    this.closed = new Promise((resolve) => this.ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() })));
    this.ws.on('error', () => {});
  }

  opened(): Promise<void> {
    return new Promise((resolve, reject) => {
      this.ws.once('open', () => resolve());
      this.ws.once('error', reject);
    });
  }

  send(type: string, payload: unknown): void {
    this.ws.send(JSON.stringify({ type, payload, ts: new Date().toISOString() }));
  }

  /** The next frame of this type (earlier frames of other types are skipped). */
  async next(type: string): Promise<any> {
    for (;;) {
      const i = this.frames.findIndex((f) => f.type === type);
      if (i >= 0) return this.frames.splice(i, 1)[0];
      await new Promise<void>((r) => this.waiters.push(r));
    }
  }

  has(type: string): boolean {
    return this.frames.some((f) => f.type === type);
  }

  close(): void {
    this.ws.close();
  }
}

export function wsUrl(base: string, query: string): string {
  return `${base.replace(/^http/, 'ws')}/ws?${query}`;
}
