import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket, type RawData } from 'ws';
import { redact } from './http.ts';
import type { Service } from './service.ts';
import { CLOSE_UNAUTHORIZED, CLOSE_UPGRADE_REQUIRED, type ClientFrames, type ReadyPayload, type Received, type ServerFrames } from '../../shared/frames.ts';
import { compareVersions } from '../../shared/version.ts';

export { CLOSE_UNAUTHORIZED, CLOSE_UPGRADE_REQUIRED };

/** A subscription topic: what a socket follows, e.g. `topic('server', id)`. */
export const topic = (kind: string, id: string) => `${kind}:${id}`;

export interface Connection {
  id: number;
  ws: WebSocket;
  userId: string | null;
  version: string;
  /** Topics this socket follows. */
  subscriptions: Set<string>;
  openedAt: string;
}

export type { Frame } from '../../shared/frames.ts';
import type { Frame } from '../../shared/frames.ts';

/** Handles one client frame; the payload is as received, so the handler checks every field it reads. */
export type FrameHandler<P = Record<string, unknown>> = (conn: Connection & { userId: string }, payload: Received<P>, frame: Frame) => void;
/** The value of one field of the ready frame, for one user. */
export type ReadyProvider = (userId: string) => unknown;
type Lifecycle = (conn: Connection & { userId: string }) => void;

export interface Audience {
  /** Only these users' sockets. */
  userIds?: Iterable<string>;
  /** Leaves this user's sockets out. */
  exceptUserId?: string;
  /** Only sockets that follow this topic. */
  topic?: string;
  filter?: (conn: Connection) => boolean;
}

/** Frame types the service sends: those of shared/frames.ts, or any other "server." type. */
export type ServerType = keyof ServerFrames | `server.${string}`;

/** Real-time sockets at /ws: authentication, fan-out, and per-type handlers of client frames. */
export class Hub {
  private readonly peerRules: Array<(subjectId: string, conn: Connection & { userId: string }) => boolean> = [];
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private readonly conns = new Set<Connection>();
  private readonly handlers = new Map<string, FrameHandler>();
  private readonly readyProviders = new Map<string, ReadyProvider>();
  private readonly onAuthenticated: Lifecycle[] = [];
  private readonly onClosed: Lifecycle[] = [];
  private nextId = 1;
  /** Client frames received, oldest first, for the control routes. */
  readonly received: Array<{ connectionId: number; userId: string | null; frame: unknown; at: string }> = [];

  constructor(private readonly svc: Service) {}

  /** Handles `client.*` frames of one type from authenticated sockets. */
  onClientFrame<K extends keyof ClientFrames>(type: K, handler: FrameHandler<ClientFrames[K]>): void;
  onClientFrame(type: `client.${string}`, handler: FrameHandler): void;
  onClientFrame(type: string, handler: FrameHandler<never>): void {
    if (this.handlers.has(type)) throw new Error(`frame handler registered twice: ${type}`);
    this.handlers.set(type, handler as FrameHandler);
  }

  /** Fills one field of the server.ready payload; each field has one owner. */
  provideReady(key: keyof ReadyPayload | (string & {}), provider: ReadyProvider): void {
    if (this.readyProviders.has(key)) throw new Error(`ready field provided twice: ${key}`);
    this.readyProviders.set(key, provider);
  }

  /** The server.ready payload for a user. */
  readyPayload(userId: string): Record<string, unknown> {
    const ready: Record<string, unknown> = {};
    for (const [key, provide] of this.readyProviders) ready[key] = provide(userId);
    return ready;
  }

  subscribe(conn: Connection, name: string): void {
    conn.subscriptions.add(name);
  }

  unsubscribe(conn: Connection, name: string): void {
    conn.subscriptions.delete(name);
  }

  /** Nobody follows the topic any more (its server or channel is gone). */
  dropTopic(name: string): void {
    for (const c of this.conns) c.subscriptions.delete(name);
  }

  /** Sends to the sockets that follow a topic. */
  publish(name: string, type: ServerType, payload: unknown, audience: Omit<Audience, 'topic'> = {}): number {
    return this.broadcast(type, payload, { ...audience, topic: name });
  }

  onUserSocketOpened(fn: Lifecycle): void {
    this.onAuthenticated.push(fn);
  }

  onUserSocketClosed(fn: Lifecycle): void {
    this.onClosed.push(fn);
  }

  connections(): Connection[] {
    return [...this.conns];
  }

  isOnline(userId: string): boolean {
    for (const c of this.conns) if (c.userId === userId) return true;
    return false;
  }

  send(conn: Connection, type: string, payload: unknown): boolean {
    if (conn.ws.readyState !== conn.ws.OPEN) return false;
    conn.ws.send(JSON.stringify({ type, payload, ts: new Date().toISOString() }));
    return true;
  }

  /** Sends raw text, used by the control routes to test the client's frame filter. */
  sendRaw(conn: Connection, text: string): boolean {
    if (conn.ws.readyState !== conn.ws.OPEN) return false;
    conn.ws.send(text);
    return true;
  }

  /** Adds a rule for who hears about a user (presence, profile, game): any rule that holds admits a socket. */
  addPeerRule(rule: (subjectId: string, conn: Connection & { userId: string }) => boolean): void {
    this.peerRules.push(rule);
  }

  /** The sockets of the users who may hear about this one (everyone else while no rule is added). */
  peers(subjectId: string): Audience {
    return {
      exceptUserId: subjectId,
      filter: (c) => this.peerRules.length === 0 || this.peerRules.some((r) => r(subjectId, c as Connection & { userId: string })),
    };
  }

  select(audience: Audience = {}): Connection[] {
    const only = audience.userIds ? new Set(audience.userIds) : null;
    return [...this.conns].filter(
      (c) =>
        c.userId !== null &&
        (!only || only.has(c.userId)) &&
        c.userId !== audience.exceptUserId &&
        (audience.topic === undefined || c.subscriptions.has(audience.topic)) &&
        (!audience.filter || audience.filter(c)),
    );
  }

  broadcast(type: ServerType, payload: unknown, audience: Audience = {}): number {
    let n = 0;
    for (const c of this.select(audience)) if (this.send(c, type, payload)) n++;
    return n;
  }

  /** Closes matching sockets (authenticated or not) with a code; returns how many. */
  close(code: number, reason: string, audience: Audience = {}): number {
    const only = audience.userIds ? new Set(audience.userIds) : null;
    let n = 0;
    for (const c of [...this.conns]) {
      if (only && (c.userId === null || !only.has(c.userId))) continue;
      if (audience.filter && !audience.filter(c)) continue;
      c.ws.close(code, reason);
      n++;
    }
    return n;
  }

  /** Ends every socket at once, as on shutdown or reset. */
  terminateAll(): void {
    for (const c of this.conns) c.ws.terminate();
    this.conns.clear();
  }

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    if (url.pathname !== '/ws') {
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws, url));
  }

  private accept(ws: WebSocket, url: URL): void {
    const version = url.searchParams.get('v') ?? '';
    const conn: Connection = {
      id: this.nextId++,
      ws,
      userId: null,
      version,
      subscriptions: new Set(),
      openedAt: new Date().toISOString(),
    };
    this.conns.add(conn);
    ws.on('error', () => ws.terminate());
    ws.on('close', () => this.closed(conn));

    if (compareVersions(version, this.svc.settings.minClientVersion) < 0) {
      ws.close(CLOSE_UPGRADE_REQUIRED, 'Client version no longer supported');
      return;
    }

    const ticket = url.searchParams.get('ticket');
    if (ticket) {
      const userId = this.svc.store.consumeTicket(ticket);
      if (!userId) {
        ws.close(CLOSE_UNAUTHORIZED, 'Invalid or expired ticket');
        return;
      }
      this.authenticate(conn, userId);
    } else {
      const timer = setTimeout(() => {
        if (conn.userId === null) ws.close(CLOSE_UNAUTHORIZED, 'Authentication timed out');
      }, this.svc.config.socketAuthTimeoutMs);
      ws.once('close', () => clearTimeout(timer));
    }

    ws.on('message', (data: RawData, isBinary: boolean) => {
      if (isBinary) return;
      this.receive(conn, data.toString());
    });
  }

  private authenticate(conn: Connection, userId: string): void {
    const wasOnline = this.isOnline(userId);
    conn.userId = userId;
    const authed = conn as Connection & { userId: string };
    this.send(conn, 'server.ready', this.readyPayload(userId));
    if (!wasOnline) for (const fn of this.onAuthenticated) fn(authed);
  }

  private receive(conn: Connection, text: string): void {
    let frame: unknown;
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    this.received.push({ connectionId: conn.id, userId: conn.userId, frame: redact(frame), at: new Date().toISOString() });
    if (this.received.length > 1000) this.received.shift();
    if (!isFrame(frame) || !frame.type.startsWith('client.')) return;

    if (conn.userId === null) {
      if (frame.type !== 'client.auth') return;
      const token = frame.payload.token;
      const check = typeof token === 'string' ? this.svc.store.checkAccess(token) : { error: 'unknown' as const };
      if ('error' in check) conn.ws.close(CLOSE_UNAUTHORIZED, 'Invalid or expired token');
      else this.authenticate(conn, check.userId);
      return;
    }
    const handler = this.handlers.get(frame.type);
    if (handler) handler(conn as Connection & { userId: string }, frame.payload, frame);
  }

  private closed(conn: Connection): void {
    if (!this.conns.delete(conn)) return;
    if (conn.userId !== null && !this.isOnline(conn.userId)) {
      for (const fn of this.onClosed) fn(conn as Connection & { userId: string });
    }
  }
}

function isFrame(value: unknown): value is Frame {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.type === 'string' && typeof v.payload === 'object' && v.payload !== null && !Array.isArray(v.payload);
}
