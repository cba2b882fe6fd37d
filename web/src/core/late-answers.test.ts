// Late answers against a small fake of the service: rotating single-use refresh tokens (reusing one
// revokes its family), tokens revoked at sign-out, answers held back as the local service's
// `/__control/delay` does (the request is handled when the hold ends).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiClient, SessionEndedError } from './api';
import { REFRESH_ANSWER_LIMIT_MS, REQUEST_DEADLINE_MS, RequestTimeoutError } from './http';
import { chatApi } from '../chat/api';
import { fakeFetch, type Call, type Reply } from '../test/fakes';

const BASE = 'https://api.example.test';
const SEND = 'POST /api/v1/channels/c1/messages';
const REFRESH = 'POST /api/v1/auth/refresh';

function fakeService(opts: { revokeAtSignOut?: boolean } = {}) {
  const names: Record<string, string> = { sara: 'u1', omar: 'u2' };
  const access = new Map<string, string>();
  const refresh = new Map<string, { userId: string; spent: boolean }>();
  const stored: Array<{ content: string; authorId: string }> = [];
  const delays = new Map<string, number>();
  let n = 0;
  const revokeUser = (userId: string) => {
    for (const [t, u] of access) if (u === userId) access.delete(t);
    for (const [t, r] of refresh) if (r.userId === userId) refresh.delete(t);
  };
  const issue = (userId: string) => {
    n++;
    access.set(`a${n}`, userId);
    refresh.set(`r${n}`, { userId, spent: false });
    return { status: 200, body: { accessToken: `a${n}`, refreshToken: `r${n}`, user: { id: userId, username: userId } } };
  };
  const unauthorized = { status: 401, body: { code: 'unauthorized', message: 'Invalid access token' } };
  const handle = (c: Call): Reply => {
    const path = new URL(c.url).pathname;
    const key = `${c.method} ${path}`;
    const body = (c.body ?? {}) as Record<string, string>;
    if (key === 'POST /api/v1/auth/login') return issue(names[body.username]);
    if (key === REFRESH) {
      const r = refresh.get(body.refreshToken);
      if (!r) return unauthorized;
      if (r.spent) {
        revokeUser(r.userId);
        return unauthorized;
      }
      r.spent = true;
      return issue(r.userId);
    }
    if (key === 'POST /api/v1/auth/logout') {
      const r = refresh.get(body.refreshToken);
      if (r && opts.revokeAtSignOut !== false) revokeUser(r.userId);
      return { status: 204 };
    }
    const userId = access.get((c.headers.authorization ?? '').replace(/^Bearer /, ''));
    if (!userId) return unauthorized;
    if (key === SEND) {
      stored.push({ content: body.content, authorId: userId });
      return { status: 200, body: { id: `m${stored.length}`, authorId: userId, content: body.content } };
    }
    if (key === 'GET /api/v1/users/me') return { status: 200, body: { id: userId, username: userId } };
    return { status: 404, body: { code: 'not_found' } };
  };
  const f = fakeFetch(async (c) => {
    const key = `${c.method} ${new URL(c.url).pathname}`;
    const ms = delays.get(key);
    if (ms) {
      delays.delete(key);
      await new Promise((r) => setTimeout(r, ms));
    }
    return handle(c);
  });
  const api = new ApiClient({ baseUrl: BASE, fallbackBaseUrl: '', wsUrl: '', fetch: f.fetch, storage: localStorage });
  return {
    api,
    calls: f.calls,
    stored,
    /** Holds the next request of that kind back `ms` milliseconds. */
    delay: (key: string, ms: number) => delays.set(key, ms),
    /** The user's access tokens expire now. */
    expire: (username: string) => {
      for (const [t, u] of access) if (u === names[username]) access.delete(t);
    },
    sent: (key: string) => f.calls.filter((c) => `${c.method} ${new URL(c.url).pathname}` === key),
  };
}

const outcome = (p: Promise<unknown>): Promise<{ ok?: unknown; error?: unknown }> =>
  p.then(
    (v) => ({ ok: v }),
    (e: unknown) => ({ error: e }),
  );

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('a request belongs to the session that made it', () => {
  it.each([
    ['answered 401 (its token revoked at sign-out), then signed in as another user', { revokeAtSignOut: true, next: 'omar' }],
    ['answered at all (its token still valid), then signed in as another user', { revokeAtSignOut: false, next: 'omar' }],
    ['answered 401 after sign-out with nobody signed in', { revokeAtSignOut: true, next: null }],
    ['answered 401 after signing in again as the same user', { revokeAtSignOut: true, next: 'sara' }],
  ] as const)('a send held across a sign-out and %s is never posted under the next session', async (_case, c) => {
    const svc = fakeService({ revokeAtSignOut: c.revokeAtSignOut });
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.delay(SEND, 6000);
    const send = outcome(chatApi(svc.api).sendChannelMessage('c1', 'typed by sara'));
    await vi.advanceTimersByTimeAsync(100);
    await svc.api.logout();
    if (c.next) await svc.api.login({ username: c.next, password: 'pw' });
    const next = svc.api.session.accessToken();
    await vi.advanceTimersByTimeAsync(6000);

    const result = await send;
    // Only sara's own token ever carried it; the service holds it under sara or not at all.
    expect(svc.sent(SEND).map((s) => s.headers.authorization)).toEqual(['Bearer a1']);
    expect(svc.stored.filter((m) => m.authorId !== 'u1')).toEqual([]);
    expect(svc.sent(REFRESH)).toHaveLength(0);
    expect(svc.api.session.accessToken()).toBe(next);
    // Its answer is dropped, whatever it was.
    expect(result.error).toBeInstanceOf(SessionEndedError);
  });

  it.each([
    ['signed in as another user', 'omar', 'a2'],
    ['signed out', null, null],
  ] as const)('a refresh of the ended session answered after it was %s changes nothing', async (_case, next, token) => {
    const svc = fakeService();
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.expire('sara');
    svc.delay(REFRESH, 3000);
    const send = outcome(chatApi(svc.api).sendChannelMessage('c1', 'typed by sara'));
    await vi.advanceTimersByTimeAsync(100);
    expect(svc.sent(REFRESH)).toHaveLength(1);
    await svc.api.logout();
    if (next) await svc.api.login({ username: next, password: 'pw' });
    await vi.advanceTimersByTimeAsync(3000);

    const result = await send;
    expect(svc.sent(SEND)).toHaveLength(1);
    expect(svc.stored).toEqual([]);
    // The refused refresh of sara's revoked session does not sign the next user out.
    expect(svc.api.session.accessToken()).toBe(token);
    expect(result.error).toBeInstanceOf(SessionEndedError);
  });

  it('a request made while one session is refreshing goes out under its own session only', async () => {
    const svc = fakeService();
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.expire('sara');
    svc.delay(REFRESH, 3000);
    const first = outcome(svc.api.request('/api/v1/users/me'));
    await vi.advanceTimersByTimeAsync(100);
    await svc.api.logout();
    await svc.api.login({ username: 'omar', password: 'pw' });
    // Omar's request does not wait for (or take) sara's refresh.
    expect(await svc.api.request('/api/v1/users/me')).toEqual({ id: 'u2', username: 'u2' });
    await vi.advanceTimersByTimeAsync(3000);
    const result = await first;
    expect(svc.api.getCachedUser()?.id).toBe('u2');
    expect(svc.api.session.accessToken()).toBe('a2');
    expect(result.error).toBeInstanceOf(SessionEndedError);
  });
});

describe('a refresh in flight is awaited, not raced', () => {
  it('a refresh answered after the requests waiting on it gave up is still taken', async () => {
    const svc = fakeService();
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.expire('sara');
    svc.delay(REFRESH, 14_000);
    const waiting = outcome(svc.api.request('/api/v1/users/me'));
    await vi.advanceTimersByTimeAsync(REQUEST_DEADLINE_MS);
    expect((await waiting).error).toBeInstanceOf(RequestTimeoutError);
    // A request made now joins the refresh under way instead of sending the spent token again.
    const later = outcome(svc.api.request('/api/v1/users/me'));
    await vi.advanceTimersByTimeAsync(14_000 - REQUEST_DEADLINE_MS);

    expect(await later).toEqual({ ok: { id: 'u1', username: 'u1' } });
    expect(svc.sent(REFRESH).map((c) => c.body)).toEqual([{ refreshToken: 'r1' }]);
    expect([svc.api.session.accessToken(), svc.api.session.refreshToken()]).toEqual(['a2', 'r2']);
    expect(await svc.api.request('/api/v1/users/me')).toEqual({ id: 'u1', username: 'u1' });
  });

  it('several requests meeting 401, and one begun while the refresh runs, share one refresh', async () => {
    const svc = fakeService();
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.expire('sara');
    svc.delay(REFRESH, 2000);
    const early = [1, 2, 3].map((i) => outcome(chatApi(svc.api).sendChannelMessage('c1', `early ${i}`)));
    await vi.advanceTimersByTimeAsync(100);
    expect(svc.sent(REFRESH)).toHaveLength(1);
    const during = outcome(chatApi(svc.api).sendChannelMessage('c1', 'during'));
    await vi.advanceTimersByTimeAsync(100);
    // Not sent with the token being replaced.
    expect(svc.sent(SEND)).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(2000);

    for (const r of [...early, during]) expect((await r).error).toBeUndefined();
    expect(svc.sent(REFRESH)).toHaveLength(1);
    expect(svc.stored.map((m) => m.content).sort()).toEqual(['during', 'early 1', 'early 2', 'early 3']);
    expect(svc.sent(SEND).at(-1)?.headers.authorization).toBe('Bearer a2');
    expect(svc.api.hasSavedSession()).toBe(true);
  });

  it('a refresh that never answers is given up at its own limit and keeps the session', async () => {
    const svc = fakeService();
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.expire('sara');
    svc.delay(REFRESH, REFRESH_ANSWER_LIMIT_MS * 10);
    const refresh = svc.api.refreshOnce();
    await vi.advanceTimersByTimeAsync(REFRESH_ANSWER_LIMIT_MS);
    expect(await refresh).toBe('unreachable');
    expect(svc.api.session.refreshToken()).toBe('r1');
    expect(svc.api.hasSavedSession()).toBe(true);
  });

  it('a restore that waits past the deadline for its refresh keeps the session, and the late answer is taken', async () => {
    const svc = fakeService();
    await svc.api.login({ username: 'sara', password: 'pw' });
    svc.api.session.renew('', 'r1');
    svc.delay(REFRESH, 14_000);
    const restore = svc.api.restoreSession();
    await vi.advanceTimersByTimeAsync(REQUEST_DEADLINE_MS);
    expect(await restore).toEqual({ status: 'unreachable' });
    await vi.advanceTimersByTimeAsync(14_000 - REQUEST_DEADLINE_MS);
    expect(svc.api.session.accessToken()).toBe('a2');
    expect(await svc.api.restoreSession()).toEqual({ status: 'ok', user: { id: 'u1', username: 'u1' } });
  });
});

it('requests that carry no session are not bound to one', async () => {
  const svc = fakeService();
  await svc.api.login({ username: 'sara', password: 'pw' });
  svc.delay('POST /api/v1/auth/login', 1000);
  const signIn = svc.api.login({ username: 'omar', password: 'pw' });
  await vi.advanceTimersByTimeAsync(10);
  await svc.api.logout();
  await vi.advanceTimersByTimeAsync(1000);
  expect((await signIn).user?.id).toBe('u2');
  expect(svc.api.getCachedUser()?.id).toBe('u2');
});
