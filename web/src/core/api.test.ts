import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiClient, parseResponse, parseServerFrame, segment, INSECURE_CREDENTIALS_TEXT, SessionEndedError } from './api';
import { isSecureBase, normalizeBase, socketBase, DEFAULT_API_BASE } from './config';
import { chatApi } from '../chat/api';
import { cleanInviteCode, communityApi } from '../community/api';
import { fakeFetch, installBridge, jsonResponse, removeBridge, type Reply } from '../test/fakes';
import { REQUEST_DEADLINE_MS, REQUEST_TIMEOUT_TEXT } from './http';

const BASE = 'https://api.example.test';
const FALLBACK = 'https://fallback.example.test';

function client(
  handler: (c: { url: string; method: string; headers: Record<string, string>; body: unknown }) => Reply | Promise<Reply>,
  opts: Partial<ConstructorParameters<typeof ApiClient>[0]> = {},
) {
  const f = fakeFetch(handler);
  const api = new ApiClient({ baseUrl: BASE, fallbackBaseUrl: '', wsUrl: '', fetch: f.fetch, storage: localStorage, ...opts });
  return { api, calls: f.calls };
}

beforeEach(() => {
  localStorage.clear();
  removeBridge();
});
afterEach(() => removeBridge());

describe('base addresses', () => {
  it.each([
    ['chat.example.com/api/v2/', 'https://chat.example.com'],
    ['  localhost:8080/ ', 'http://localhost:8080'],
    ['[::1]:9000', 'http://[::1]:9000'],
    ['127.0.0.1:8080///', 'http://127.0.0.1:8080'],
    ['http://example.com/x', 'http://example.com'],
    ['https://exa mple.com', DEFAULT_API_BASE],
    ['', DEFAULT_API_BASE],
  ])('normalizeBase(%j) = %s', (input, out) => {
    expect(normalizeBase(input)).toBe(out);
  });

  it.each([
    ['https://a.test', true],
    ['http://127.0.0.1:8080', true],
    ['http://localhost', true],
    ['ws://[::1]:1', true],
    ['wss://a.test', true],
    ['http://a.test', false],
    ['ws://10.0.0.1', false],
    ['ftp://localhost', false],
  ])('isSecureBase(%s) = %s', (base, secure) => {
    expect(isSecureBase(base)).toBe(secure);
  });

  it('derives the socket base', () => {
    expect(socketBase('https://a.test', '')).toBe('wss://a.test');
    expect(socketBase('http://127.0.0.1:8080', '')).toBe('ws://127.0.0.1:8080');
    expect(socketBase('https://a.test', ' wss://rt.test/ws/ ')).toBe('wss://rt.test');
  });
});

describe('parseResponse', () => {
  it.each([
    [200, '', null],
    [200, { a: 1 }, { a: 1 }],
  ])('status %i body %j yields %j', async (status, body, out) => {
    expect(await parseResponse(jsonResponse(status, body))).toEqual(out);
  });

  it('yields nothing for 204', async () => {
    expect(await parseResponse(new Response(null, { status: 204 }))).toBeUndefined();
  });

  it.each([
    [502, 'Bad Gateway', 'Bad Gateway'],
    [500, '', 'HTTP 500 (error)'],
    [403, { code: 'x' }, 'HTTP 403 (x)'],
    [400, { code: 'bad', message: 'اسم المستخدم مستخدم' }, 'اسم المستخدم مستخدم'],
    [409, { code: 'c', message: '' }, 'HTTP 409 (c)'],
  ])('status %i body %j fails with %j', async (status, body, text) => {
    await expect(parseResponse(jsonResponse(status, body))).rejects.toThrow(text);
  });

  it('raises the upgrade event once for 426', async () => {
    const seen = vi.fn();
    window.addEventListener('qorvel:upgrade-required', seen);
    await expect(parseResponse(jsonResponse(426, { code: 'upgrade_required', message: 'upgrade' }))).rejects.toThrow('upgrade');
    window.removeEventListener('qorvel:upgrade-required', seen);
    expect(seen).toHaveBeenCalledTimes(1);
  });
});

describe('request and refresh', () => {
  it('refreshes once and repeats once on 401', async () => {
    let meCalls = 0;
    const { api, calls } = client((c) => {
      if (c.url.endsWith('/auth/refresh')) return { status: 200, body: { accessToken: 'a2', refreshToken: 'r2' } };
      meCalls++;
      return c.headers.authorization === 'Bearer a2'
        ? { status: 200, body: { id: 'u1' } }
        : { status: 401, body: { code: 'unauthorized', message: 'expired' } };
    });
    api.setSessionTokens('a1', 'r1');
    expect(await api.request('/api/v1/users/me')).toEqual({ id: 'u1' });
    expect(meCalls).toBe(2);
    expect(calls.filter((c) => c.url.endsWith('/auth/refresh'))).toHaveLength(1);
    expect(calls[1].body).toEqual({ refreshToken: 'r1' });
    expect(api.session.refreshToken()).toBe('r2');
  });

  it('a second 401 fails with the service message', async () => {
    const { api, calls } = client((c) =>
      c.url.endsWith('/auth/refresh')
        ? { status: 200, body: { accessToken: 'a2', refreshToken: 'r2' } }
        : { status: 401, body: { code: 'u', message: 'still no' } },
    );
    api.setSessionTokens('a1', 'r1');
    await expect(api.request('/api/v1/friends')).rejects.toThrow('still no');
    expect(calls).toHaveLength(3);
  });

  it('does not refresh without refresh token or cached user', async () => {
    const { api, calls } = client(() => ({ status: 401, body: { code: 'u', message: 'no' } }));
    api.setSessionTokens('a1', '');
    await expect(api.request('/api/v1/friends')).rejects.toThrow('no');
    expect(calls).toHaveLength(1);
  });

  it('shares one refresh between concurrent 401s', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const { api, calls } = client(async (c) => {
      if (c.url.endsWith('/auth/refresh')) {
        await gate;
        return { status: 200, body: { accessToken: 'a2', refreshToken: 'r2' } };
      }
      return c.headers.authorization === 'Bearer a2' ? { status: 200, body: [] } : { status: 401, body: { code: 'u' } };
    });
    api.setSessionTokens('a1', 'r1');
    const all = Promise.all([communityApi(api).listFriends(), communityApi(api).listMyServers(), communityApi(api).listDMThreads()]);
    await new Promise((r) => setTimeout(r, 0));
    release();
    await all;
    expect(calls.filter((c) => c.url.endsWith('/auth/refresh'))).toHaveLength(1);
  });

  it.each([
    [400, true],
    [401, true],
    [403, true],
    [500, false],
    [503, false],
    [429, false],
    ['network', false],
  ] as const)('a refresh answered %s clears the session: %s', async (answer, cleared) => {
    const { api } = client((c) => {
      if (c.url.endsWith('/auth/refresh')) return answer === 'network' ? 'network' : { status: answer, body: { code: 'x' } };
      return { status: 401, body: { code: 'u', message: 'expired' } };
    });
    api.setSessionTokens('a1', 'r1');
    await expect(api.request('/api/v1/friends')).rejects.toThrow('expired');
    expect(api.hasSavedSession()).toBe(!cleared);
  });

  it('sends the bearer token only to a secure base', async () => {
    const { api, calls } = client(() => ({ status: 200, body: {} }), { baseUrl: 'http://plain.example.test' });
    api.setSessionTokens('a1', 'r1');
    await communityApi(api).listFriends();
    expect(calls[0].headers.authorization).toBeUndefined();
    api.setBaseUrl('localhost:8080');
    await communityApi(api).listFriends();
    expect(calls[1].headers.authorization).toBe('Bearer a1');
    expect(calls[1].headers['x-client-version']).toBe('0.9.3');
  });

  it('never sends passwords or refresh tokens to an insecure base, and skips the refresh there', async () => {
    const { api, calls } = client((c) => (c.url.endsWith('/friends') ? { status: 401, body: { code: 'u', message: 'no' } } : { status: 200, body: {} }), {
      baseUrl: 'http://plain.example.test',
    });
    await expect(api.login({ username: 'a', password: 'secret' })).rejects.toThrow(INSECURE_CREDENTIALS_TEXT);
    api.setSessionTokens('a1', 'r1');
    await expect(api.request('/api/v1/friends')).rejects.toThrow('no');
    await api.logout();
    expect(calls.map((c) => c.url)).toEqual(['http://plain.example.test/api/v1/friends']);
    expect(api.hasSavedSession()).toBe(false);
  });

  it('keeps the session when the refresh is skipped over an insecure fallback', async () => {
    const { api } = client((c) => (c.url.startsWith(BASE) ? 'network' : { status: 401, body: { code: 'u', message: 'no' } }), {
      fallbackBaseUrl: 'http://fallback.plain.test',
    });
    api.setSessionTokens('a1', 'r1');
    await expect(communityApi(api).listFriends()).rejects.toThrow('no');
    expect(api.hasSavedSession()).toBe(true);
  });

  it('fails at once on a network failure without a fallback', async () => {
    const { api, calls } = client(() => 'network');
    await expect(api.checkHealth()).rejects.toThrow('Failed to fetch');
    expect(calls).toHaveLength(1);
  });

  it('switches to the fallback until the configured base is applied again', async () => {
    let primaryDown = true;
    const { api, calls } = client((c) => (c.url.startsWith(BASE) && primaryDown ? 'network' : { status: 200, body: { status: 'ok' } }), {
      fallbackBaseUrl: FALLBACK,
    });
    api.setSessionTokens('a1', 'r1');
    await api.checkHealth();
    expect(api.getBaseUrl()).toBe(FALLBACK);
    await communityApi(api).listFriends();
    expect(calls[2].url).toBe(`${FALLBACK}/api/v1/friends`);
    expect(calls[2].headers.authorization).toBe('Bearer a1');
    primaryDown = false;
    api.setBaseUrl(BASE);
    await communityApi(api).listFriends();
    expect(calls[3].url).toBe(`${BASE}/api/v1/friends`);
  });

  it('keeps the base when the fallback fails too', async () => {
    const { api } = client(() => 'network', { fallbackBaseUrl: FALLBACK });
    await expect(api.checkHealth()).rejects.toThrow();
    expect(api.getBaseUrl()).toBe(BASE);
  });
});

describe('deadlines', () => {
  afterEach(() => vi.useRealTimers());

  it('a service that accepts but never answers ends in a timeout error, not a wait', async () => {
    vi.useFakeTimers();
    const { api } = client(() => new Promise<Reply>(() => {}));
    const login = api.login({ username: 'sara', password: 'pw' });
    const outcome = login.then(
      () => 'answered',
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(REQUEST_DEADLINE_MS - 1);
    let settled = false;
    void outcome.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe(REQUEST_TIMEOUT_TEXT);
  });

  it('a request waiting on a refresh that hangs ends at its deadline and keeps the session', async () => {
    vi.useFakeTimers();
    const { api } = client((c) => (c.url.endsWith('/auth/refresh') ? new Promise<Reply>(() => {}) : { status: 401, body: {} }));
    api.session.setTokens('a', 'r', { id: 'u1', username: 'sara' } as never);
    const waiting = api.request('/api/v1/friends').catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(REQUEST_DEADLINE_MS);
    expect(await waiting).toBe(REQUEST_TIMEOUT_TEXT);
    expect(api.session.refreshToken()).toBe('r');
  });
});

describe('endpoints', () => {
  it('cleans invite links', async () => {
    const { api, calls } = client(() => ({ status: 200, body: { id: 's1' } }));
    api.setSessionTokens('a', 'r');
    await communityApi(api).joinByInvite('  QORVEL://INVITE/abc123// ');
    expect(calls[0].url).toBe(`${BASE}/api/v1/invites/abc123/join`);
    expect(cleanInviteCode('qorvel://invite/x')).toBe('x');
  });

  it.each(['', ' ', '.', '..', '%2e%2E', '%252e%252e', 'qorvel://invite/..', 'qorvel://invite/'])(
    'refuses the path parameter %j before any request',
    async (code) => {
      const { api, calls } = client(() => ({ status: 200, body: {} }));
      api.setSessionTokens('a', 'r');
      await expect(communityApi(api).joinByInvite(code)).rejects.toThrow('Invalid path parameter');
      expect(calls).toHaveLength(0);
    },
  );

  it.each([
    ['listChannelMessages', (api: ApiClient) => chatApi(api).listChannelMessages('..')],
    ['getUserProfile', (api: ApiClient) => communityApi(api).getUserProfile('%2e')],
    ['removeReaction', (api: ApiClient) => chatApi(api).removeReaction('c1', 'm1', '')],
    ['kickMember', (api: ApiClient) => communityApi(api).kickMember('s1', '..')],
    ['sendDMMessage', (api: ApiClient) => chatApi(api).sendDMMessage('.', 'hi')],
  ])('%s with a bad path parameter rejects without a request', async (_name, call) => {
    const { api, calls } = client(() => ({ status: 200, body: {} }));
    api.setSessionTokens('a', 'r');
    let result: Promise<unknown> | undefined;
    expect(() => (result = call(api))).not.toThrow();
    await expect(result).rejects.toThrow('Invalid path parameter');
    expect(calls).toHaveLength(0);
  });

  it('leaves the content type of a multipart upload to the form', async () => {
    const { api, calls } = client(() => ({ status: 200, body: { url: '/f/1' } }));
    api.setSessionTokens('a', 'r');
    await chatApi(api).uploadAttachment('c1', new File(['x'], 'a.txt', { type: 'text/plain' }));
    await chatApi(api).sendDMMessage('d1', 'hi');
    expect(calls[0].headers['content-type'] ?? '').not.toContain('application/json');
    expect(calls[1].headers['content-type']).toBe('application/json');
  });

  it('escapes path parameters as one segment', () => {
    expect(segment('a/b?c')).toBe('a%2Fb%3Fc');
    expect(segment('👍')).toBe('%F0%9F%91%8D');
  });

  it('sends the cursor only when both values are given', async () => {
    const { api, calls } = client(() => ({ status: 200, body: { messages: [] } }));
    api.setSessionTokens('a', 'r');
    await chatApi(api).listChannelMessages('c1', '2026-01-01T00:00:00Z');
    await chatApi(api).listChannelMessages('c1', '2026-01-01T00:00:00Z', 'm9', 20);
    expect(calls[0].url).toBe(`${BASE}/api/v1/channels/c1/messages?limit=50`);
    expect(calls[1].url).toBe(`${BASE}/api/v1/channels/c1/messages?limit=20&beforeCreatedAt=2026-01-01T00%3A00%3A00Z&beforeId=m9`);
  });

  it('builds the delete-account query only from given options', async () => {
    const { api, calls } = client(() => ({ status: 204 }));
    api.setSessionTokens('a', 'r');
    await api.deleteAccount({ deleteOwnedServers: true, transferToUserId: 'u2' });
    expect(calls[0].url).toBe(`${BASE}/api/v1/users/me?deleteOwnedServers=true&transferToUserId=u2`);
    expect(api.hasSavedSession()).toBe(false);
  });
});

describe('session persistence', () => {
  it('keeps the cached user when a stored session has none', async () => {
    localStorage.setItem('qorvel_cached_user_v2', JSON.stringify({ id: 'u1', username: 'old' }));
    localStorage.setItem('qorvel_saved_session_v1', btoa(encodeURIComponent(JSON.stringify({ accessToken: 'a', refreshToken: 'r' }))));
    const { api } = client(() => ({ status: 200 }));
    expect(api.session.accessToken()).toBe('a');
    expect(api.getCachedUser()?.username).toBe('old');
    expect(localStorage.getItem('qorvel_saved_session_v1')).toBeNull();
  });

  it.each([
    ['Base64 of the URI-encoded JSON', (v: string) => btoa(encodeURIComponent(v))],
    ['plain JSON', (v: string) => v],
  ])('migrates an older saved session stored as %s', (_kind, encode) => {
    const user = { id: 'u1', username: 'سارة' };
    localStorage.setItem('qorvel_saved_session_v1', encode(JSON.stringify({ accessToken: 'a', refreshToken: 'r', user })));
    const { api } = client(() => ({ status: 200 }));
    expect([api.session.accessToken(), api.session.refreshToken()]).toEqual(['a', 'r']);
    expect(api.getCachedUser()).toEqual(user);
    expect(localStorage.getItem('qorvel_saved_session_v1')).toBeNull();
  });

  it('lives in memory and web storage without the bridge', () => {
    const { api } = client(() => ({ status: 200 }));
    api.setSessionTokens('a', 'r', { id: 'u1', username: 'x' });
    expect(JSON.parse(localStorage.getItem('qorvel_cached_user_v2')!)).toEqual({ id: 'u1', username: 'x' });
    expect(localStorage.length).toBe(1);
  });

  it('writes the session store in the desktop host', async () => {
    const bridge = installBridge({ load_secure_session: () => null, save_secure_session: () => null, clear_secure_session: () => null });
    const { api } = client(() => ({ status: 200 }));
    api.setSessionTokens('a', 'r', { id: 'u1', username: 'x' });
    api.clearSession();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.calls.map((c) => c.name)).toEqual(['load_secure_session', 'save_secure_session', 'clear_secure_session']);
    expect(JSON.parse((bridge.calls[1].args as { payload: string }).payload)).toEqual({
      accessToken: 'a',
      refreshToken: 'r',
      user: { id: 'u1', username: 'x' },
    });
  });

  it('applies the session store only when nothing changed the session meanwhile', async () => {
    let answer!: (v: string) => void;
    installBridge({
      load_secure_session: () => new Promise<string>((r) => (answer = r)),
      save_secure_session: () => null,
      clear_secure_session: () => null,
    });
    const { api } = client(() => ({ status: 200 }));
    api.setSessionTokens('fresh-a', 'fresh-r');
    answer(JSON.stringify({ accessToken: 'stale-a', refreshToken: 'stale-r' }));
    await api.whenSessionLoaded();
    expect(api.session.accessToken()).toBe('fresh-a');
  });

  it('does not touch the session store when asked not to load', () => {
    const bridge = installBridge({ load_secure_session: () => null });
    new ApiClient({ baseUrl: BASE, fetch: fakeFetch(() => ({ status: 200 })).fetch, loadSession: false });
    expect(bridge.calls).toHaveLength(0);
  });
});

describe('restoreSession', () => {
  it.each([
    ['network', 'unreachable', true],
    [{ status: 503 }, 'unreachable', true],
    [{ status: 429 }, 'unreachable', true],
    [{ status: 403 }, 'signed-out', false],
  ] as const)('users/me answering %j gives %s', async (reply, status, kept) => {
    const { api } = client((c) =>
      c.url.endsWith('/users/me') ? (reply === 'network' ? 'network' : { status: reply.status, body: { code: 'x' } }) : { status: 200 },
    );
    api.setSessionTokens('a', 'r', { id: 'u1', username: 'x' });
    expect((await api.restoreSession()).status).toBe(status);
    expect(api.hasSavedSession()).toBe(kept);
  });

  it('refreshes first when only a refresh token is held', async () => {
    const { api, calls } = client((c) =>
      c.url.endsWith('/auth/refresh') ? { status: 200, body: { accessToken: 'a2', refreshToken: 'r2' } } : { status: 200, body: { id: 'u1', username: 'x' } },
    );
    api.setSessionTokens('', 'r1');
    const out = await api.restoreSession();
    expect(out).toEqual({ status: 'ok', user: { id: 'u1', username: 'x' } });
    expect(calls[1].headers.authorization).toBe('Bearer a2');
  });

  it('a sign-in made while the restore runs is not undone by its refusal', async () => {
    let answer!: (r: Reply) => void;
    const { api } = client((c) => (c.url.endsWith('/users/me') ? new Promise<Reply>((r) => (answer = r)) : { status: 200 }));
    api.setSessionTokens('old-a', 'old-r', { id: 'u1', username: 'x' });
    const restoring = api.restoreSession();
    await new Promise((r) => setTimeout(r, 0));
    api.clearSession();
    api.setSessionTokens('new-a', 'new-r', { id: 'u2', username: 'y' });
    answer({ status: 403, body: { code: 'forbidden' } });
    expect((await restoring).status).toBe('superseded');
    expect(api.session.accessToken()).toBe('new-a');
    expect(api.getCachedUser()?.id).toBe('u2');
  });

  it("a late profile reply of an ended session does not become the next user's", async () => {
    let answer!: (r: Reply) => void;
    const { api } = client((c) => (c.method === 'PATCH' ? new Promise<Reply>((r) => (answer = r)) : { status: 200 }));
    api.setSessionTokens('a', 'r', { id: 'u1', username: 'x' });
    const saving = api.updateProfile({
      displayName: 'X',
      avatarColor: '#3B82F6',
      bannerColor: '',
      bio: '',
      customStatus: '',
      currentPassword: '',
      newPassword: '',
    });
    await new Promise((r) => setTimeout(r, 0));
    api.clearSession();
    api.setSessionTokens('b', 'r2', { id: 'u2', username: 'y' });
    answer({ status: 200, body: { id: 'u1', username: 'x', displayName: 'X' } });
    await expect(saving).rejects.toBeInstanceOf(SessionEndedError);
    expect(api.getCachedUser()?.id).toBe('u2');
  });

  it('an unreachable refresh keeps the session', async () => {
    const { api } = client(() => 'network');
    api.setSessionTokens('', 'r1');
    expect((await api.restoreSession()).status).toBe('unreachable');
    expect(api.session.refreshToken()).toBe('r1');
  });
});

describe('received-frame filter', () => {
  it.each([
    ['{"type":"server.ready","payload":null}', false],
    ['{"type":"client.auth","payload":{}}', false],
    ['{"type":5,"payload":{}}', false],
    ['not json', false],
    ['[1]', false],
    ['{"type":"server.ready","payload":[]}', false],
    ['{"type":"server.ready"}', false],
    ['{"type":"server.ready","payload":{}}', true],
  ])('%s accepted: %s', (text, ok) => {
    expect(parseServerFrame(text) !== null).toBe(ok);
  });
});
