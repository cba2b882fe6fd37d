// A community action answered after sign-out tells the next account nothing: no toast, no error in
// the dialogs, none in the friends view. The answers are held until the session has ended.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api';
import { signOut } from '../core/auth';
import { notificationStore, resetNotificationStore } from '../core/stores/notifications';
import { resetUiStore, uiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { flush, serveRoutes, type Reply } from '../test/fakes';
import { deferred } from '../test/chat';
import { answerConfirm, confirmStore } from './confirm';
import { createChannelFromForm, removeChannel } from './channels';
import { acceptFriend, friendsStore, openDirectMessages, openDmWithUser, submitFriendRequest, setFriendsStore } from './friends';
import { banServerMember, kickServerMember } from './members';
import { navStore, resetNavStore, setNavStore } from './nav';
import { createServerFromForm, joinServerByInvite, loadServersAndDms, selectServer } from './servers';

const ME = { id: 'u1', username: 'sara' };
const NEXT = { id: 'u9', username: 'next' };
const REFUSED: Reply = { status: 403, body: { code: 'missing_permission', message: 'ليست لديك صلاحية للقيام بذلك.' } };
const settle = async () => {
  for (let i = 0; i < 20; i++) await flush();
};

beforeEach(() => {
  apiClient.setSessionTokens('at', 'rt', ME);
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  resetNavStore();
  resetUiStore();
  resetUserStore();
  resetNotificationStore();
  setUserStore('currentUser', ME);
  setNavStore({
    servers: [{ id: 's1', name: 'S', ownerId: 'u1' }],
    activeServerId: 's1',
    channels: [{ id: 'a', name: 'a', kind: 'text', serverId: 's1' }],
    members: [{ userId: 'u3', username: 'omar' }],
    newChannelName: 'news',
    inviteInputCode: 'abc',
    newServerName: 'mine',
    dmTargetUsername: 'omar',
  });
  setFriendsStore('addFriendUsername', 'omar');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Answers the confirmation the action asks, if it asks one. */
async function confirmIfAsked() {
  for (let i = 0; i < 10 && !confirmStore.open; i++) await flush();
  if (confirmStore.open) answerConfirm(true);
}

describe('a community action answered after sign-out tells the next account nothing', () => {
  it.each<[string, string, () => Promise<unknown>]>([
    ['deleting a channel', 'DELETE /api/v1/channels/a', () => removeChannel('a')],
    ['a kick', 'POST /api/v1/servers/s1/members/u3/kick', () => kickServerMember('u3')],
    ['a ban', 'POST /api/v1/servers/s1/members/u3/ban', () => banServerMember('u3')],
    ['creating a channel', 'POST /api/v1/servers/s1/channels', () => createChannelFromForm()],
    ['joining by invite', 'POST /api/v1/invites/abc/join', () => joinServerByInvite()],
    ['creating a server', 'POST /api/v1/servers', () => createServerFromForm()],
    ['accepting a friend', 'POST /api/v1/friends/requests/r1/accept', () => acceptFriend('r1')],
    ['asking to be friends', 'POST /api/v1/friends/requests', () => submitFriendRequest()],
    ['opening a thread with a user', 'POST /api/v1/dms', () => openDmWithUser()],
    ['the direct messages', 'GET /api/v1/dms', () => openDirectMessages()],
    ['opening a server', 'GET /api/v1/servers/s1/channels', () => selectServer('s1')],
    ['the first lists', 'GET /api/v1/servers', () => loadServersAndDms()],
  ])('%s', async (_name, route, act) => {
    const answer = deferred();
    const { calls } = serveRoutes({
      [route]: () => answer.promise,
      'POST /api/v1/auth/logout': { status: 204 },
      'GET /api/v1/servers/s1/channels': route.endsWith('/channels') && route.startsWith('GET') ? () => answer.promise : { status: 200, body: [] },
      'GET /api/v1/servers/s1/members': { status: 200, body: [] },
      'GET /api/v1/dms': route === 'GET /api/v1/dms' ? () => answer.promise : { status: 200, body: [] },
    });
    const acting = act();
    await confirmIfAsked();
    await settle();
    expect(calls.map((c) => `${c.method} ${new URL(c.url).pathname}`)).toContain(route);
    await signOut();
    apiClient.setSessionTokens('at2', 'rt2', NEXT);
    setUserStore({ currentUser: { ...NEXT } });
    answer.resolve(REFUSED);
    await acting;
    await settle();
    expect(notificationStore.toasts.map((t) => t.body)).toEqual([]);
    expect(uiStore.errorMessage).toBe('');
    expect(friendsStore.actionError).toBe('');
    expect(navStore.channels).toEqual([]);
  });

  it('a refusal in the session it was asked in is told', async () => {
    serveRoutes({ 'DELETE /api/v1/channels/a': REFUSED });
    const removing = removeChannel('a');
    await confirmIfAsked();
    await removing;
    expect(notificationStore.toasts.map((t) => t.body)).toEqual(['ليست لديك صلاحية للقيام بذلك.']);
    expect(uiStore.errorMessage).toBe('ليست لديك صلاحية للقيام بذلك.');
  });
});

describe('work left running at sign-out holds up nothing of the next account', () => {
  it('a channel creation on its way does not block the next account’s', async () => {
    const held = deferred();
    const { calls } = serveRoutes({
      'POST /api/v1/servers/s1/channels': () => held.promise,
      'POST /api/v1/auth/logout': { status: 204 },
    });
    void createChannelFromForm();
    await settle();
    await signOut();
    apiClient.setSessionTokens('at2', 'rt2', NEXT);
    setUserStore({ currentUser: { ...NEXT } });
    setNavStore({ activeServerId: 's1', newChannelName: 'theirs' });
    void createChannelFromForm();
    await settle();
    expect(calls.filter((c) => c.method === 'POST' && c.url.endsWith('/channels')).map((c) => (c.body as { name: string }).name)).toEqual(['news', 'theirs']);
    held.resolve(REFUSED);
  });
});
