import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DmThread } from '@shared/records';
import { apiClient } from '../core/api';
import { flushFrames, handleServerEvent } from '../core/dispatcher';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetMessagesStore } from '../chat/messages';
import { flush, serveRoutes, type Call, type Reply, type Route } from '../test/fakes';
import { navStore, resetNavStore, setNavStore } from './nav';
import { friendsStore, loadFriends, openDirectMessages, openDmWithUser, resetFriendsStore } from './friends';
import { loadServersAndDms, selectServer } from './servers';
import { refreshServerMembers } from './members';

const ME = { id: 'u1', username: 'sara' };
let calls: Call[] = [];
const ok = (body?: unknown): Reply => ({ status: body === undefined ? 204 : 200, body });
const serve = (table: Record<string, Reply | Route>) => ({ calls } = serveRoutes(table));
const count = (path: string) => calls.filter((c) => new URL(c.url).pathname === path).length;
/** Resolves later, when the test says so. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}
const settle = async () => {
  for (let i = 0; i < 10; i++) await flush();
};

beforeEach(() => {
  apiClient.setSessionTokens('at', 'rt', ME);
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  resetNavStore();
  resetMessagesStore();
  resetFriendsStore();
  resetUserStore();
  setUserStore('currentUser', ME);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('friend frames', () => {
  /**
   * A service whose friend list changes with every frame; each answer waits until the test lets it
   * go. It notes how many friend-list requests were open at once.
   */
  function friendService() {
    let version = 0;
    let open = 0;
    let most = 0;
    const held: Array<() => void> = [];
    const answer = (body: () => unknown) => (): Promise<Reply> => {
      open++;
      most = Math.max(most, open);
      return new Promise((resolve) =>
        held.push(() => {
          open--;
          resolve(ok(body()));
        }),
      );
    };
    serve({
      'GET /api/v1/friends': answer(() => [{ user: { id: `v${version}`, username: `v${version}` }, online: true }]),
      'GET /api/v1/friends/requests': answer(() => ({ incoming: [], outgoing: [] })),
    });
    const friendLoads = () => count('/api/v1/friends');
    return {
      change: () => version++,
      most: () => most,
      /** Lets held answers go until the load in flight has ended (and the next one, if any, asked). */
      async finishLoad() {
        const before = friendLoads();
        for (let i = 0; i < 50 && friendLoads() === before; i++) {
          await settle();
          if (!held.length) return;
          held.splice(0).forEach((go) => go());
        }
        await settle();
      },
      /** Lets every held answer go until nothing is asked any more. */
      async drain() {
        for (let i = 0; i < 50; i++) {
          await settle();
          if (!held.length) return;
          held.splice(0).forEach((go) => go());
        }
      },
    };
  }

  const friendFrame = (i: number) => ({ type: i % 2 ? 'server.friend_request_accepted' : 'server.friend_request_received', payload: {} });

  it.each([
    [1, [1], 1],
    [2, [2], 2],
    [300, [300], 2],
    [5000, [5000], 2],
    // Frames while the queued load runs ask for one more after it.
    [600, [300, 300], 3],
    [30, [10, 10, 10], 4],
  ])('%i frames in bursts of %j: %i loads, one at a time, ending with the latest lists', async (total, bursts, loads) => {
    const service = friendService();
    for (const [k, n] of bursts.entries()) {
      if (k) await service.finishLoad();
      for (let i = 0; i < n; i++) {
        service.change();
        handleServerEvent(friendFrame(i));
      }
      await settle();
      // The load in flight has asked; the frames since wait as one more.
      expect(count('/api/v1/friends')).toBe(Math.min(k + 1, loads));
    }
    await service.drain();
    expect(count('/api/v1/friends')).toBe(loads);
    expect(count('/api/v1/friends/requests')).toBe(loads);
    expect(service.most()).toBe(1);
    expect([friendsStore.friends.map((f) => f.user.id), friendsStore.loading]).toEqual([[`v${total}`], false]);
  });

  it.each([
    ['friends', 'friends'],
    ['requests', 'requests'],
  ])('a load asked while an older one waits for its %s answer ends with the newer lists: an accepted request stays accepted', async (_name, late) => {
    // Before and after the request was accepted elsewhere.
    const pendingState = { friends: [], requests: { incoming: [{ id: 'r1', sender: { id: 'u2', username: 'b' } }], outgoing: [] } };
    const acceptedState = { friends: [{ user: { id: 'u2', username: 'b' }, online: true }], requests: { incoming: [], outgoing: [] } };
    const held = deferred<void>();
    const reached = deferred<void>();
    let state: typeof pendingState | typeof acceptedState = pendingState;
    let n = 0;
    const answer = (key: 'friends' | 'requests') => async (): Promise<Reply> => {
      const seen = state[key];
      // The first load's answer of this kind is held until the second load is done.
      if (key === late && n++ === 0) {
        reached.resolve();
        await held.promise;
      }
      return ok(seen);
    };
    serve({ 'GET /api/v1/friends': answer('friends'), 'GET /api/v1/friends/requests': answer('requests') });
    const older = loadFriends();
    await reached.promise;
    state = acceptedState;
    const newer = loadFriends();
    held.resolve();
    await Promise.all([older, newer]);
    expect([friendsStore.friends.map((f) => f.user.id), friendsStore.incomingRequests, friendsStore.loading]).toEqual([['u2'], [], false]);
  });

  it('a load of an ended session does not hold back the next session’s, and its answer is dropped', async () => {
    const held: Array<() => void> = [];
    let n = 0;
    serve({
      'GET /api/v1/friends': (): Promise<Reply> => {
        const id = n++ ? 'new' : 'old';
        return new Promise((r) => held.push(() => r(ok([{ user: { id, username: id } }]))));
      },
      'GET /api/v1/friends/requests': ok({ incoming: [], outgoing: [] }),
    });
    void loadFriends();
    void loadFriends();
    await settle();
    apiClient.clearSession();
    apiClient.setSessionTokens('at2', 'rt2', ME);
    const next = loadFriends();
    await settle();
    expect(count('/api/v1/friends')).toBe(2);
    held[1]();
    await next;
    held[0]();
    await settle();
    expect([count('/api/v1/friends'), friendsStore.friends.map((f) => f.user.id)]).toEqual([2, ['new']]);
  });
});

describe('a thread list asked for before a thread arrived', () => {
  const t = (id: string, peerUsername: string): DmThread => ({ id, peerUsername }) as DmThread;
  const dmFrame = (threadId: string) => ({
    type: 'server.dm_message_created',
    payload: { threadId, message: { id: `m-${threadId}`, channelId: threadId, authorId: 'u3', authorUsername: 'lina', content: 'hi' } },
  });

  it.each<[string, () => Promise<void>, DmThread[], () => void | Promise<void>, DmThread[], string[]]>([
    [
      'the DM button, a thread started by another user',
      openDirectMessages,
      [t('t1', 'omar')],
      () => handleServerEvent(dmFrame('t2')),
      [t('t2', 'lina'), t('t1', 'omar')],
      ['t2', 't1'],
    ],
    [
      'the lists after sign-in, a thread started by another user',
      loadServersAndDms,
      [],
      () => handleServerEvent(dmFrame('t2')),
      [t('t2', 'lina')],
      ['t2', 't1'],
    ],
    ['the DM button, a thread the user opened', openDirectMessages, [t('t1', 'omar')], () => openDmWithUser('lina'), [t('t1', 'omar')], ['t2', 't1']],
    // What the window knew before the list was asked for is the service's to keep or drop.
    [
      'the DM button, a thread started by another user, beside one the service no longer lists',
      openDirectMessages,
      [t('t0', 'old'), t('t1', 'omar')],
      () => handleServerEvent(dmFrame('t2')),
      [t('t2', 'lina'), t('t1', 'omar')],
      ['t2', 't1'],
    ],
  ])('%s stays when the older list answers last', async (_name, load, known, arrive, laterList, want) => {
    let asked = 0;
    let answerOld!: () => void;
    serve({
      'GET /api/v1/dms': () => (asked++ === 0 ? new Promise<Reply>((r) => (answerOld = () => r(ok([t('t1', 'omar')])))) : ok(laterList)),
      'POST /api/v1/dms': ok(t('t2', 'lina')),
      'GET /api/v1/servers': ok([{ id: 's1', name: 'S', ownerId: 'u1' }]),
      'GET /api/v1/servers/s1/channels': ok([]),
      'GET /api/v1/servers/s1/members': ok([]),
      'GET /api/v1/dms/t1/messages': ok({ messages: [] }),
      'GET /api/v1/dms/t2/messages': ok({ messages: [] }),
    });
    setNavStore({ dmThreads: known });
    const loading = load();
    await settle();
    await arrive();
    await settle();
    expect(navStore.dmThreads.map((x) => x.id)).toContain('t2');
    answerOld();
    await loading;
    await settle();
    expect(navStore.dmThreads.map((x) => x.id)).toEqual(want);
  });
});

describe('a channel or member list asked for before a frame changed it', () => {
  const frame = (type: string, payload: Record<string, unknown>) => {
    handleServerEvent({ type, payload } as never);
    flushFrames();
  };
  const ch = (id: string) => ({ id, serverId: 's1', name: id, kind: 'text', position: 1 });
  const mem = (userId: string) => ({ userId, username: userId, displayName: userId });
  const created = () => frame('server.channel_created', { serverId: 's1', channel: ch('c9') });
  const joined = () => frame('server.member_joined', { serverId: 's1', member: mem('u9') });

  it.each<[string, 'open' | 'again' | 'refresh', () => void, () => unknown, unknown]>([
    ['a channel another user creates while its server opens', 'open', created, () => navStore.channels.map((c) => c.id), ['c1', 'c9']],
    ['a member who joins while the server opens', 'open', joined, () => navStore.members.map((m) => m.userId), ['u1', 'u9']],
    ['a channel created while the open server is read again', 'again', created, () => navStore.channels.map((c) => c.id), ['c1', 'c2', 'c9']],
    [
      'a channel deleted while the open server is read again',
      'again',
      () => frame('server.channel_deleted', { channelId: 'c2' }),
      () => navStore.channels.map((c) => c.id),
      ['c1'],
    ],
    [
      'a member removed while the open server is read again',
      'again',
      () => frame('server.member_removed', { serverId: 's1', userId: 'u2' }),
      () => navStore.members.map((m) => m.userId),
      ['u1'],
    ],
    ['a member who joins during the minute’s refresh', 'refresh', joined, () => navStore.members.map((m) => m.userId), ['u1', 'u2', 'u9']],
  ])('%s stays as the frame left it when the older list answers last', async (_what, how, arrive, read, want) => {
    const answers: Array<() => void> = [];
    const later = (body: unknown) => (): Promise<Reply> => new Promise((r) => answers.push(() => r(ok(body))));
    const older = how === 'open' ? { channels: [ch('c1')], members: [mem('u1')] } : { channels: [ch('c1'), ch('c2')], members: [mem('u1'), mem('u2')] };
    serve({
      'GET /api/v1/servers/s1/channels': later(older.channels),
      'GET /api/v1/servers/s1/members': later(older.members),
      'GET /api/v1/channels/c1/messages': ok({ messages: [] }),
      'GET /api/v1/channels/c2/messages': ok({ messages: [] }),
    });
    setNavStore({
      servers: [
        { id: 's0', name: 'A' },
        { id: 's1', name: 'B', ownerId: 'u1' },
      ] as never,
      navMode: 'server',
    });
    if (how === 'open') setNavStore('activeServerId', 's0');
    else setNavStore({ activeServerId: 's1', channels: older.channels as never, members: older.members as never, activeTextChannelId: 'c1' });
    const loading = how === 'refresh' ? refreshServerMembers() : selectServer('s1');
    await settle();
    arrive();
    answers.forEach((go) => go());
    await loading;
    await settle();
    expect(read()).toEqual(want);
  });
});
