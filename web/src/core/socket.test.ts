import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiClient } from './api';
import { fakeFetch, FakeSocket, type Reply } from '../test/fakes';

const BASE = 'https://api.example.test';

function setup(ticket: Reply | (() => Reply | Promise<Reply>) = { status: 200, body: { ticket: 'T 1' } }, opts: { baseUrl?: string; wsUrl?: string } = {}) {
  const f = fakeFetch((c) => {
    if (c.url.endsWith('/api/v1/ws/ticket')) return typeof ticket === 'function' ? ticket() : ticket;
    return { status: 200, body: {} };
  });
  const api = new ApiClient({
    baseUrl: opts.baseUrl ?? BASE,
    fallbackBaseUrl: '',
    wsUrl: opts.wsUrl ?? '',
    fetch: f.fetch,
    storage: null,
    WebSocket: FakeSocket as unknown as typeof WebSocket,
  });
  api.setSessionTokens('acc', 'ref');
  return { api, calls: f.calls };
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  await vi.advanceTimersByTimeAsync(0);
};

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.reset();
});
afterEach(() => vi.useRealTimers());

describe('opening', () => {
  it('uses the ticket in the URL and sends no auth frame', async () => {
    const { api } = setup();
    api.connectWebSocket();
    await settle();
    const ws = FakeSocket.instances[0];
    expect(ws.url).toBe('wss://api.example.test/ws?ticket=T+1&v=0.9.3');
    ws.open();
    expect(ws.sent).toEqual([]);
  });

  it('falls back to the auth frame when the ticket request fails', async () => {
    const { api } = setup({ status: 500, body: { code: 'x' } });
    api.connectWebSocket();
    await settle();
    const ws = FakeSocket.instances[0];
    expect(ws.url).toBe('wss://api.example.test/ws?v=0.9.3');
    ws.open();
    expect(ws.sent[0]).toMatchObject({ type: 'client.auth', payload: { token: 'acc' } });
    expect(typeof (ws.sent[0] as { ts: string }).ts).toBe('string');
  });

  it('opens nothing towards an insecure socket base', async () => {
    const { api, calls } = setup(undefined, { wsUrl: 'ws://rt.example.test/ws' });
    api.connectWebSocket();
    await settle();
    expect(FakeSocket.instances).toHaveLength(0);
    expect(calls).toHaveLength(0);
  });

  it.each([
    ['https://fallback.example.test', { ticket: 't' }, ['wss://fallback.example.test/ws?ticket=t&v=0.9.3']],
    ['http://fallback.plain.test', {}, []],
  ])('follows a ticket request that moved to the fallback %s', async (fallbackBaseUrl, body, urls) => {
    const f = fakeFetch((c) => (c.url.startsWith(BASE) ? 'network' : { status: 200, body }));
    const api = new ApiClient({
      baseUrl: BASE,
      fallbackBaseUrl,
      wsUrl: '',
      fetch: f.fetch,
      storage: null,
      WebSocket: FakeSocket as unknown as typeof WebSocket,
    });
    api.setSessionTokens('acc', 'ref');
    api.connectWebSocket();
    await settle();
    expect(FakeSocket.instances.map((s) => s.url)).toEqual(urls);
  });

  it('does not open for a session that ended during the ticket request', async () => {
    let answer!: (r: Reply) => void;
    const { api } = setup(() => new Promise<Reply>((r) => (answer = r)));
    api.connectWebSocket();
    await settle();
    api.clearSession();
    answer({ status: 200, body: { ticket: 't' } });
    await settle();
    expect(FakeSocket.instances).toHaveLength(0);
  });

  it('abandons a superseded pending open', async () => {
    const answers: Array<(r: Reply) => void> = [];
    const { api } = setup(() => new Promise<Reply>((r) => answers.push(r)));
    api.connectWebSocket();
    await settle();
    api.connectWebSocket();
    await settle();
    answers[1]({ status: 200, body: { ticket: 'second' } });
    answers[0]({ status: 200, body: { ticket: 'first' } });
    await settle();
    expect(FakeSocket.instances.map((s) => s.url)).toEqual(['wss://api.example.test/ws?ticket=second&v=0.9.3']);
  });
});

describe('frames', () => {
  it('hands accepted frames to every listener even when one throws', async () => {
    const { api } = setup();
    const seen: string[] = [];
    api.onWebSocketEvent(() => {
      throw new Error('boom');
    });
    api.onWebSocketEvent((f) => seen.push(f.type));
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    api.connectWebSocket();
    await settle();
    const ws = FakeSocket.instances[0];
    ws.open();
    ws.receive({ type: 'server.ready', payload: null });
    ws.receive({ type: 'client.auth', payload: {} });
    ws.receive('not json');
    ws.receive({ type: 'server.presence_updated', payload: { userId: 'u', online: true } });
    expect(seen).toEqual(['server.presence_updated']);
    err.mockRestore();
  });

  it('drops frames sent while not open', async () => {
    const { api } = setup();
    api.sendWebSocketEvent({ type: 'client.typing_start', payload: { channelId: 'c' } });
    api.connectWebSocket();
    await settle();
    const ws = FakeSocket.instances[0];
    api.sendWebSocketEvent({ type: 'client.typing_start', payload: { channelId: 'c' } });
    ws.open();
    api.sendWebSocketEvent({ type: 'client.typing_start', payload: { channelId: 'c' } });
    expect(ws.sent).toHaveLength(1);
  });
});

describe('reconnect', () => {
  it('reopens 3 s after an unasked close and resubscribes on open', async () => {
    const { api } = setup();
    const opened = vi.fn();
    api.onWebSocketOpen(opened);
    api.connectWebSocket();
    await settle();
    FakeSocket.instances[0].open();
    FakeSocket.instances[0].drop(1006);
    await vi.advanceTimersByTimeAsync(2999);
    expect(FakeSocket.instances).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(FakeSocket.instances).toHaveLength(2);
    FakeSocket.instances[1].open();
    expect(opened).toHaveBeenCalledTimes(2);
  });

  it('clearSession during the wait cancels the reconnect', async () => {
    const { api } = setup();
    api.connectWebSocket();
    await settle();
    FakeSocket.instances[0].drop(1006);
    api.clearSession();
    await vi.advanceTimersByTimeAsync(10000);
    expect(FakeSocket.instances).toHaveLength(1);
    expect(api.socket.reconnectPending()).toBe(false);
  });

  it('close code 4426 raises the upgrade event and still reconnects', async () => {
    const { api } = setup();
    const seen = vi.fn();
    window.addEventListener('qorvel:upgrade-required', seen);
    api.connectWebSocket();
    await settle();
    FakeSocket.instances[0].drop(4426);
    window.removeEventListener('qorvel:upgrade-required', seen);
    expect(seen).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3000);
    await settle();
    expect(FakeSocket.instances).toHaveLength(2);
  });

  it("a replaced socket's late close neither reconnects nor forgets the new socket", async () => {
    const { api } = setup();
    api.connectWebSocket();
    await settle();
    const first = FakeSocket.instances[0];
    const lateClose = first.onclose!;
    first.onclose = null;
    api.connectWebSocket();
    await settle();
    const second = FakeSocket.instances[1];
    expect(api.socket.current()).toBe(second);
    lateClose({ code: 1006 });
    expect(api.socket.current()).toBe(second);
    await vi.advanceTimersByTimeAsync(10000);
    expect(FakeSocket.instances).toHaveLength(2);
  });
});

describe('state for the connection indicator', () => {
  it('tells every open and every drop, including the end on sign-out', async () => {
    const { api } = setup();
    const states: boolean[] = [];
    api.socket.onStateChange((open) => states.push(open));
    api.connectWebSocket();
    await settle();
    FakeSocket.instances[0].open();
    FakeSocket.instances[0].drop(1006);
    expect(states).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(10_000);
    await settle();
    FakeSocket.instances[1].open();
    api.disconnectWebSocket();
    await settle();
    expect(states).toEqual([true, false, true, false]);
  });

  it('a socket that never opened tells nothing when it fails', async () => {
    const { api } = setup();
    const states: boolean[] = [];
    api.socket.onStateChange((open) => states.push(open));
    api.connectWebSocket();
    await settle();
    FakeSocket.instances[0].drop(1006);
    expect(states).toEqual([]);
  });
});
