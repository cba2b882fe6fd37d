// The real-time socket: a ticket (or the auth frame), reconnects after an unasked close, and the
// filter that lets only well-formed service frames through.
import type { Frame } from '@shared/frames';
import { CLIENT_VERSION, isSecureBase, RECONNECT_DELAY_MS, socketBase, UPGRADE_CLOSE_CODE, UPGRADE_EVENT, WS_URL } from './config';
import { isObject, type HttpTransport } from './http';
import type { Session } from './session';

type FrameListener = (frame: Frame) => void;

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

export interface SocketOptions {
  wsUrl?: string;
  WebSocket?: typeof WebSocket;
}

export class RealtimeSocket {
  private ws: WebSocket | null = null;
  private readonly listeners = new Set<FrameListener>();
  private readonly openListeners = new Set<() => void>();
  private readonly stateListeners = new Set<(open: boolean) => void>();
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private explicitDisconnect = false;
  private generation = 0;
  private readonly wsUrl: string;
  private readonly WS: typeof WebSocket | undefined;

  constructor(
    private readonly session: Session,
    private readonly http: HttpTransport,
    opts: SocketOptions = {},
  ) {
    this.wsUrl = opts.wsUrl ?? WS_URL;
    this.WS = opts.WebSocket ?? (typeof WebSocket !== 'undefined' ? WebSocket : undefined);
  }

  /** The open (or opening) socket, if any. */
  current(): WebSocket | null {
    return this.ws;
  }

  reconnectPending(): boolean {
    return this.reconnectTimer !== null;
  }

  listenerCount(): { frames: number; open: number } {
    return { frames: this.listeners.size, open: this.openListeners.size };
  }

  connect(): void {
    this.cancelReconnect();
    if (!this.session.accessToken()) return;
    this.explicitDisconnect = false;
    const generation = ++this.generation;
    this.dropSocket();
    void this.open(generation);
  }

  private async open(generation: number): Promise<void> {
    const current = () => !this.explicitDisconnect && !!this.session.accessToken() && generation === this.generation;
    if (!current()) return;
    // The ticket and the auth frame travel only over a secure socket.
    if (!isSecureBase(socketBase(this.http.getBaseUrl(), this.wsUrl))) return;
    let ticket = '';
    try {
      const reply = await this.http.request<{ ticket?: string } | null>('/api/v1/ws/ticket', { method: 'POST' });
      if (reply && typeof reply.ticket === 'string') ticket = reply.ticket;
    } catch {
      /* falls back to the auth frame */
    }
    if (!current() || !this.WS) return;
    // The ticket request may have moved the API base to the fallback.
    const base = socketBase(this.http.getBaseUrl(), this.wsUrl);
    if (!isSecureBase(base)) return;
    const q = new URLSearchParams();
    if (ticket) q.set('ticket', ticket);
    q.set('v', CLIENT_VERSION);
    const authToken = this.session.accessToken();
    let ws: WebSocket;
    try {
      ws = new this.WS(`${base}/ws?${q.toString()}`);
    } catch {
      this.scheduleReconnect(generation);
      return;
    }
    let opened = false;
    ws.onopen = () => {
      if (generation !== this.generation || this.ws !== ws) return;
      opened = true;
      this.emitState(true);
      if (!ticket && ws.readyState === 1) {
        ws.send(JSON.stringify({ type: 'client.auth', payload: { token: authToken }, ts: new Date().toISOString() }));
      }
      for (const cb of [...this.openListeners]) {
        try {
          cb();
        } catch (e) {
          console.error('socket open listener failed:', e);
        }
      }
    };
    ws.onmessage = (ev: MessageEvent) => {
      if (generation !== this.generation || typeof ev.data !== 'string') return;
      const frame = parseServerFrame(ev.data);
      if (!frame) return;
      for (const cb of [...this.listeners]) {
        try {
          cb(frame);
        } catch (e) {
          console.error('socket listener failed:', e);
        }
      }
    };
    ws.onclose = (ev: CloseEvent) => {
      if (ev.code === UPGRADE_CLOSE_CODE) window.dispatchEvent(new Event(UPGRADE_EVENT));
      if (opened) this.emitState(false);
      if (this.ws === ws) this.ws = null;
      if (generation !== this.generation) return;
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
    if (generation !== this.generation || this.explicitDisconnect || !this.session.accessToken()) return;
    this.cancelReconnect();
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      this.connect();
    }, RECONNECT_DELAY_MS);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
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

  disconnect(): void {
    this.explicitDisconnect = true;
    this.generation++;
    this.cancelReconnect();
    this.dropSocket();
  }

  send(frame: { type: string; payload: unknown; ts?: string }): void {
    const ws = this.ws;
    if (!ws || ws.readyState !== 1) return;
    try {
      ws.send(JSON.stringify(frame));
    } catch {
      /* dropped */
    }
  }

  onFrame(cb: FrameListener): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  /** Told true when a socket opens and false when an open one closes (also when it is ended on purpose). */
  onStateChange(cb: (open: boolean) => void): () => void {
    this.stateListeners.add(cb);
    return () => this.stateListeners.delete(cb);
  }

  private emitState(open: boolean): void {
    for (const cb of [...this.stateListeners]) {
      try {
        cb(open);
      } catch (e) {
        console.error('socket state listener failed:', e);
      }
    }
  }

  /** Runs after every (re)connect once the socket is open. */
  onOpen(cb: () => void): () => void {
    this.openListeners.add(cb);
    return () => this.openListeners.delete(cb);
  }
}
