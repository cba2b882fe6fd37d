import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from '../core/api';
import { flushFrames, handleServerEvent } from '../core/dispatcher';
import { handleLaunchLink } from '../core/startup';
import { notificationStore, resetNotificationStore } from '../core/stores/notifications';
import { resetUiStore, setUiStore, uiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetMessagesStore } from '../chat/messages';
import { resetVoiceStore, setVoiceStore, voiceStore } from '../voice/voice';
import { emptyTelemetry, roomController } from '../voice/room';
import { flush, serveRoutes, type Call, type Reply, type Route } from '../test/fakes';
import {
  activeServerRoles,
  byPosition,
  canBan,
  canKick,
  canManageChannels,
  canManageRoles,
  isServerOwner,
  memberByIdentity,
  navStore,
  resetNavStore,
  selectDmThread,
  setNavStore,
  textChannels,
  type NavChannel,
} from './nav';
import { clearNavLists } from './session';
import { hasPermission, PermissionFlags } from './permissions';
import { copyInviteCode, createServerFromForm, createServerInvite, extractInviteCode, joinServerByInvite, loadServersAndDms, selectServer } from './servers';
import { createWebhook, emojiNameFromFile, seedDefaultRoles, toggleMemberRole, visibleEmojis, addCustomEmoji } from './roles';
import { banServerMember, groupMembers, kickServerMember, profileFromMember, refreshServerMembers } from './members';
import { friendsStore, loadFriends, openDirectMessages, openDmWithUser, resetFriendsStore, setFriendsStore } from './friends';
import { slotEntries } from '../core/registry';
import { createChannelFromForm, moveChannelDown, moveChannelUp, removeChannel, reorderChannel } from './channels';
import { answerConfirm, confirmStore } from './confirm';
import { dialogStore, resetDialogStore, setDialogStore } from './dialogs';

const ME = { id: 'u1', username: 'sara', displayName: 'Sara' };
let calls: Call[] = [];

function serve(table: Record<string, Reply | Route>) {
  ({ calls } = serveRoutes(table));
}
const last = <T>(list: readonly T[]): T | undefined => list[list.length - 1];
const paths = () => calls.map((c) => `${c.method} ${new URL(c.url).pathname}`);
const ok = (body?: unknown): Reply => ({ status: body === undefined ? 204 : 200, body });
const fail = (status: number, message: string): Reply => ({ status, body: { code: 'x', message } });

const server = (id: string, extra: object = {}) => ({ id, name: `Server ${id}`, ownerId: 'u9', rolePermissions: 96, ...extra });
const ch = (id: string, kind: 'text' | 'voice', position?: number): NavChannel => ({ id, name: id, kind, position, serverId: 's1' });

/** Resolves later, when the test says so. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

async function answerNextConfirm(yes: boolean) {
  for (let i = 0; i < 20 && !confirmStore.open; i++) await flush();
  expect(confirmStore.open).toBe(true);
  answerConfirm(yes);
  await flush();
}

beforeEach(() => {
  localStorage.clear();
  apiClient.setSessionTokens('at', 'rt', ME);
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  resetNavStore();
  resetUiStore();
  resetDialogStore();
  resetUserStore();
  resetMessagesStore();
  resetNotificationStore();
  resetVoiceStore();
  resetFriendsStore();
  setUserStore('currentUser', ME);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  if (confirmStore.open) answerConfirm(false);
});

describe('permissions', () => {
  it('tests bits as a table', () => {
    const table: Array<[boolean, number, number, boolean]> = [
      [true, 0, PermissionFlags.Ban, true],
      [false, 3, PermissionFlags.ManageServer, true],
      [false, 3, PermissionFlags.ManageChannels, true],
      [false, 3, PermissionFlags.Kick, false],
      [false, 3, PermissionFlags.ManageServer | PermissionFlags.Kick, false],
      [false, 0, 0, true],
      [false, 2047, PermissionFlags.Ban, true],
      [false, Number.NaN, PermissionFlags.Kick, false],
    ];
    for (const [owner, granted, needed, want] of table) expect(hasPermission(owner, granted, needed), `${owner} ${granted} ${needed}`).toBe(want);
  });

  it('derives the getters from the open server and the owner', () => {
    expect([canManageChannels(), canKick(), canBan(), canManageRoles()]).toEqual([false, false, false, false]);
    setNavStore({ servers: [server('s1', { rolePermissions: 10 })], activeServerId: 's1' });
    expect([canManageChannels(), canKick(), canBan(), canManageRoles()]).toEqual([true, true, false, false]);
    setNavStore('servers', [server('s1', { ownerId: 'u1', rolePermissions: 0 })]);
    expect(isServerOwner()).toBe(true);
    expect([canManageChannels(), canKick(), canBan(), canManageRoles()]).toEqual([true, true, true, true]);
  });
});

describe('invite codes', () => {
  it('extracts the bare code and refuses anything else', () => {
    const table: Array<[string, string]> = [
      ['AbC_9-x', 'AbC_9-x'],
      ['  qorvel://invite/AbC123/ ', 'AbC123'],
      ['QORVEL://INVITE/AbC123//', 'AbC123'],
      ['https://qorvel.example/invite/AbC123?ref=x', 'AbC123'],
      ['../../servers', ''],
      ['abc def', ''],
      ['code%2F..', ''],
    ];
    for (const [text, code] of table) expect(extractInviteCode(text), text).toBe(code);
  });

  it('sends no request for a code it refuses, and joins a good one', async () => {
    serve({ 'POST /api/v1/invites/AbC123/join': ok(server('s2')), 'GET /api/v1/servers/s2/channels': ok([]), 'GET /api/v1/servers/s2/members': ok([]) });
    setNavStore('inviteInputCode', 'x/../../admin');
    await joinServerByInvite();
    expect(calls).toHaveLength(0);
    expect(uiStore.errorMessage).toMatch(/كود الدعوة غير صالح/);
    setNavStore('inviteInputCode', 'qorvel://invite/AbC123');
    setDialogStore('showServerModal', true);
    await joinServerByInvite();
    expect(paths()[0]).toBe('POST /api/v1/invites/AbC123/join');
    expect(navStore.activeServerId).toBe('s2');
    expect(dialogStore.showServerModal).toBe(false);
  });

  it('a launch link fills the join dialog and never joins by itself', async () => {
    serve({});
    handleLaunchLink('qorvel://invite/AbC123');
    await flush();
    expect([navStore.inviteInputCode, dialogStore.serverModalTab, dialogStore.showServerModal]).toEqual(['qorvel://invite/AbC123', 'join', true]);
    expect(calls).toHaveLength(0);
  });

  it('a refused invite shows the service message and no made-up code; copied only when the clipboard took it', async () => {
    serve({ 'POST /api/v1/servers/s1/invites': fail(403, 'ممنوع') });
    setNavStore({ servers: [server('s1')], activeServerId: 's1' });
    await createServerInvite();
    expect([navStore.showInviteModal, navStore.activeInviteCode, navStore.inviteError]).toEqual([true, '', 'ممنوع']);

    serve({ 'POST /api/v1/servers/s1/invites': ok({ code: 'Good1' }) });
    const writeText = vi.fn().mockRejectedValue(new Error('denied'));
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    await createServerInvite();
    expect([navStore.activeInviteCode, navStore.copiedInviteToast]).toEqual(['Good1', false]);
    writeText.mockResolvedValue(undefined);
    await copyInviteCode();
    expect(navStore.copiedInviteToast).toBe(true);
  });
});

describe('servers', () => {
  it('a first sign-in without servers creates exactly one, named for the language, and opens it', async () => {
    for (const [locale, name] of [
      ['ar', 'قورفلي الأول'],
      ['en', 'My First Qorvel'],
    ] as const) {
      resetNavStore();
      setUiStore('locale', locale);
      serve({
        'GET /api/v1/servers': ok([]),
        'GET /api/v1/dms': ok([]),
        'POST /api/v1/servers': (c) => ok({ id: 'new', name: (c.body as { name: string }).name, ownerId: 'u1', rolePermissions: 2047 }),
        'GET /api/v1/servers/new/channels': ok([ch('c1', 'text', 1)]),
        'GET /api/v1/servers/new/members': ok([{ userId: 'u1', username: 'sara', online: true }]),
      });
      await loadServersAndDms();
      expect(calls.filter((c) => c.method === 'POST').map((c) => c.body)).toEqual([{ name, iconColor: '#3B82F6' }]);
      expect([navStore.servers.map((s) => s.id), navStore.activeServerId, navStore.activeTextChannelId]).toEqual([['new'], 'new', 'c1']);
    }
  });

  it('failures after sign-in are shown as a toast and leave no stand-in', async () => {
    const cases: Array<[string, Record<string, Reply>]> = [
      ['creation refused', { 'GET /api/v1/servers': ok([]), 'GET /api/v1/dms': ok([]), 'POST /api/v1/servers': fail(500, 'down') }],
      ['list is not a list', { 'GET /api/v1/servers': ok({ oops: 1 }), 'GET /api/v1/dms': ok([]) }],
      ['list of text', { 'GET /api/v1/servers': { status: 200, body: 'Bad Gateway' }, 'GET /api/v1/dms': ok([]) }],
    ];
    for (const [what, table] of cases) {
      resetNavStore();
      resetNotificationStore();
      serve(table);
      await loadServersAndDms();
      expect(navStore.servers, what).toEqual([]);
      expect(navStore.activeServerId, what).toBeNull();
      expect(uiStore.errorMessage, what).not.toBe('');
      expect(notificationStore.toasts.length, what).toBe(1);
    }
  });

  it('a refused server creation shows the message and adds nothing', async () => {
    serve({ 'POST /api/v1/servers': fail(400, 'اسم غير مقبول') });
    setNavStore('newServerName', ' Guild ');
    setDialogStore('showServerModal', true);
    await createServerFromForm();
    expect([navStore.servers, uiStore.errorMessage, dialogStore.showServerModal]).toEqual([[], 'اسم غير مقبول', true]);
    setNavStore('newServerName', '  ');
    await createServerFromForm();
    expect(uiStore.errorMessage).toBe('الرجاء كتابة اسم القورفل');
  });

  it('switching clears the old lists and drops answers for a server no longer open', async () => {
    const slow = deferred<Reply>();
    serve({
      'GET /api/v1/servers/s1/channels': () => slow.promise,
      'GET /api/v1/servers/s1/members': ok([{ userId: 'x', username: 'x' }]),
      'GET /api/v1/servers/s2/channels': ok([ch('c2', 'text', 1)]),
      'GET /api/v1/servers/s2/members': ok([{ userId: 'u2', username: 'lina' }]),
    });
    setNavStore({
      servers: [server('s1'), server('s2')],
      activeServerId: 's0',
      channels: [ch('old', 'text')],
      members: [{ userId: 'old', username: 'o' }],
      activeTextChannelId: 'old',
    });
    const first = selectServer('s1');
    expect([navStore.channels, navStore.members, navStore.activeTextChannelId]).toEqual([[], [], null]);
    await selectServer('s2');
    slow.resolve(ok([ch('c1', 'text', 1)]));
    await first;
    expect(navStore.activeServerId).toBe('s2');
    expect(navStore.channels.map((c) => c.id)).toEqual(['c2']);
    expect(navStore.members.map((m) => m.userId)).toEqual(['u2']);
  });

  it('members without a matching role show the open server default role, the owner the full-rights role', async () => {
    serve({
      'GET /api/v1/servers/s2/channels': ok([]),
      'GET /api/v1/servers/s2/members': ok([
        { userId: 'u9', username: 'own', roleId: 'owner' },
        { userId: 'u2', username: 'b', roleId: 'member' },
      ]),
    });
    seedDefaultRoles('s1');
    setNavStore({ servers: [server('s1'), server('s2')] });
    await selectServer('s2');
    setNavStore('roles', [...navStore.roles, { id: 'role-new', serverId: 's1', name: 'Newest', color: '#000', position: 9, permissions: 0, isDefault: false }]);
    expect(navStore.members.map((m) => m.roleName)).toEqual(['إدارة القورفل (Admin)', '@everyone (الجميع)']);
    expect(activeServerRoles().every((r) => r.serverId === 's2')).toBe(true);
  });
});

describe('roles, emojis and webhooks', () => {
  it('removing the only role falls back to the open server default role', () => {
    seedDefaultRoles('other');
    seedDefaultRoles('s1');
    setNavStore({ servers: [server('s1')], activeServerId: 's1', members: [{ userId: 'u2', username: 'b', roleId: 'role-vip-s1' }] });
    toggleMemberRole('u2', 'role-vip-s1');
    expect(navStore.members[0]).toMatchObject({ roleId: 'role-everyone-s1', roleIds: ['role-everyone-s1'] });
    toggleMemberRole('u2', 'role-mod-s1');
    expect(navStore.members[0].roleIds).toEqual(['role-everyone-s1', 'role-mod-s1']);
  });

  it('keeps emojis and webhooks per server, makes secrets from the random source and clears them at sign-out', () => {
    const spy = vi.spyOn(crypto, 'getRandomValues');
    setNavStore({ servers: [server('s1'), server('s2')], activeServerId: 's1' });
    addCustomEmoji(':Party:', 'data:image/png;base64,AA');
    createWebhook('c1', '  ');
    expect(spy).toHaveBeenCalled();
    expect(navStore.webhooks[0]).toMatchObject({ name: 'قورفل Webhook', serverId: 's1' });
    expect(navStore.webhooks[0].token).toMatch(/^qwh_[0-9a-z]{20}\d+$/);
    setNavStore('activeServerId', 's2');
    expect(visibleEmojis().map((e) => e.name)).toEqual(['kekw', 'fire', 'rocket']);
    clearNavLists();
    expect([navStore.webhooks.length, navStore.customEmojis.length, navStore.servers.length]).toEqual([0, 3, 0]);
    expect(emojiNameFromFile('My Cat (1)!.final.PNG')).toBe('my_cat__1___final');
    expect(emojiNameFromFile('.png')).toBe('emoji');
  });
});

describe('members', () => {
  const base = [
    { userId: 'u9', username: 'own', online: false },
    { userId: 'u2', username: 'b', online: true, roleName: 'إدارة المحتوى' },
    { userId: 'u3', username: 'c', online: true },
  ];

  it.each([
    ['its user id', 'u2', 'u2'],
    ['its username', 'c', 'u3'],
    ['a user id, before another member of that username', 'own', 'own'],
    ['no member', 'nobody', undefined],
    ['nothing', '', undefined],
  ])('a media room identity names the member by %s', (_, identity, userId) => {
    setNavStore({ members: [...base, { userId: 'own', username: 'x', online: false }] });
    expect(memberByIdentity(identity)?.userId).toBe(userId);
  });

  it('groups by management and presence', () => {
    const g = groupMembers(base, server('s1'));
    expect([g.managers.map((m) => m.userId), g.online.map((m) => m.userId), g.offline.map((m) => m.userId)]).toEqual([['u2'], ['u3'], ['u9']]);
  });

  it('a refresh with unchanged data keeps every entry; empty, failed and stale answers change nothing', async () => {
    setNavStore({ servers: [server('s1')], activeServerId: 's1', members: base.map((m) => ({ ...m, roleColor: '#111', roleName: 'R' })) });
    serve({ 'GET /api/v1/servers/s1/members': ok(base) });
    const before = navStore.members.map((m) => m);
    await refreshServerMembers();
    navStore.members.forEach((m, i) => expect(m).toBe(before[i]));
    for (const reply of [ok([]), fail(500, 'x'), ok({ not: 'list' })]) {
      serve({ 'GET /api/v1/servers/s1/members': reply });
      await refreshServerMembers();
      expect(navStore.members.length).toBe(3);
    }
    const slow = deferred<Reply>();
    serve({ 'GET /api/v1/servers/s1/members': () => slow.promise });
    const pending = refreshServerMembers();
    setNavStore({ activeServerId: 's2', members: [] });
    slow.resolve(ok(base));
    await pending;
    expect(navStore.members).toEqual([]);
  });

  it('kick and ban ask first, show failures, and never act on the own row', async () => {
    setNavStore({ servers: [server('s1', { rolePermissions: 24 })], activeServerId: 's1', members: [...base, { userId: 'u1', username: 'sara' }] });
    serve({ 'POST /api/v1/servers/s1/members/u3/kick': ok(), 'POST /api/v1/servers/s1/members/u2/ban': fail(403, 'لا') });
    const refused = kickServerMember('u3');
    await answerNextConfirm(false);
    await refused;
    expect(calls.filter((c) => c.method === 'DELETE')).toHaveLength(0);
    const kicked = kickServerMember('u3');
    await answerNextConfirm(true);
    await kicked;
    expect(navStore.members.map((m) => m.userId)).not.toContain('u3');
    const banned = banServerMember('u2');
    await answerNextConfirm(true);
    await banned;
    expect(last(calls)?.body).toEqual({ reason: 'Moderation ban' });
    expect(navStore.members.map((m) => m.userId)).toContain('u2');
    expect(last(notificationStore.toasts)?.body).toBe('لا');
    await kickServerMember('u1');
    expect(confirmStore.open).toBe(false);
  });

  it('a member without a join date gets none; the own row is found by id, not by a shared name', () => {
    expect(profileFromMember({ userId: 'u3', username: 'c' }).createdAt).toBeUndefined();
    expect(profileFromMember({ userId: 'u7', username: 'SARA', displayName: 'Other' }).displayName).toBe('Other');
    setUserStore('currentUser', { ...ME, bio: 'service bio' });
    localStorage.setItem('qorvel_user_bio', JSON.stringify({ u1: 'local bio' }));
    expect(profileFromMember({ userId: 'u1', username: 'sara' }).bio).toBe('service bio');
  });
});

describe('friends and direct messages', () => {
  it('a failed load keeps the lists and says so; answers of an ended session are dropped; sign-out empties it', async () => {
    setFriendsStore({ friends: [{ user: { id: 'u2', username: 'b' }, online: true }] });
    serve({ 'GET /api/v1/friends': fail(500, 'down') });
    await loadFriends();
    expect(friendsStore.friends).toHaveLength(1);
    expect(friendsStore.loadError).toMatch(/down/);

    const slow = deferred<Reply>();
    serve({ 'GET /api/v1/friends': () => slow.promise, 'GET /api/v1/friends/requests': ok({ incoming: [], outgoing: [] }) });
    const pending = loadFriends();
    apiClient.clearSession();
    clearNavLists();
    slow.resolve(ok([{ user: { id: 'x', username: 'x' }, online: true }]));
    await pending;
    expect(friendsStore.friends).toEqual([]);
  });

  it('a thread another user starts joins the DM list at its first message, asked for once per burst', async () => {
    const list = deferred<Reply>();
    let asked = 0;
    serve({
      'GET /api/v1/dms': () =>
        asked++ === 0
          ? list.promise
          : ok([
              { id: 't2', peerUsername: 'lina' },
              { id: 't1', peerUsername: 'omar' },
            ]),
    });
    setNavStore({ navMode: 'server', dmThreads: [{ id: 't1', peerUsername: 'omar' }] as never });
    const dm = (threadId: string, id: string) =>
      handleServerEvent({
        type: 'server.dm_message_created',
        payload: { threadId, message: { id, channelId: threadId, authorId: 'u3', authorUsername: 'lina', content: 'hi' } },
      });
    dm('t1', 'a');
    expect(asked).toBe(0);
    for (let i = 0; i < 5; i++) dm('t2', `b${i}`);
    await flush();
    expect(asked).toBe(1);
    list.resolve(
      ok([
        { id: 't2', peerUsername: 'lina' },
        { id: 't1', peerUsername: 'omar' },
      ]),
    );
    for (let i = 0; i < 10; i++) await flush();
    expect(navStore.dmThreads.map((t) => t.id)).toEqual(['t2', 't1']);
    // Frames that came while the list was asked for ask once more, after it.
    expect(asked).toBe(2);
    dm('t2', 'c');
    await flush();
    expect(asked).toBe(2);
  });

  it('opens a thread by name without leading @, and a refusal opens nothing', async () => {
    serve({
      'POST /api/v1/dms': (c) =>
        (c.body as { targetUsername: string }).targetUsername === 'lina' ? ok({ id: 't1', peerUsername: 'lina' }) : fail(404, 'المستخدم غير موجود.'),
    });
    await openDmWithUser('  @@lina ');
    expect([navStore.navMode, navStore.activeDmThreadId, navStore.dmThreads.map((t) => t.id)]).toEqual(['dms', 't1', ['t1']]);
    resetNavStore();
    await openDmWithUser('ghost');
    expect([navStore.navMode, navStore.activeDmThreadId, navStore.dmThreads]).toEqual(['server', null, []]);
    expect(last(notificationStore.toasts)?.body).toBe('المستخدم غير موجود.');
  });
});

describe('a thread opened from the call stage', () => {
  const shownInMain = () => slotEntries('main').find((e) => !e.when || e.when())?.id;
  it.each([
    ['from the DM list', async () => selectDmThread('t1')],
    ['by the user name', () => openDmWithUser('lina')],
    ['by the DM button', () => openDirectMessages()],
  ])('%s takes the main area from the stage', async (_name, open) => {
    serve({
      'POST /api/v1/dms': ok({ id: 't1', peerUsername: 'lina' }),
      'GET /api/v1/dms': ok([{ id: 't1', peerUsername: 'lina' }]),
      'GET /api/v1/dms/t1/messages': ok({ messages: [] }),
    });
    setNavStore({ navMode: 'dms', dmThreads: [{ id: 't1', peerUsername: 'lina' }] as never, activeChannelKind: 'voice' });
    expect(shownInMain()).toBe('voice-stage');
    await open();
    expect([navStore.activeDmThreadId, navStore.activeChannelKind, shownInMain()]).toEqual(['t1', 'text', 'chat-view']);
  });
});

describe('channels', () => {
  beforeEach(() => {
    setNavStore({ servers: [server('s1', { ownerId: 'u1' })], activeServerId: 's1', channels: [ch('a', 'text', 1), ch('v', 'voice', 2)] });
  });

  it('a notice that arrives before the create reply does not duplicate the channel, which opens under its id', async () => {
    const reply = deferred<Reply>();
    serve({ 'POST /api/v1/servers/s1/channels': () => reply.promise });
    setNavStore({ newChannelName: ' news ', newChannelKind: 'text' });
    setDialogStore('showAddChannelForm', true);
    const made = createChannelFromForm();
    await flush();
    expect(calls[0].body).toEqual({ name: 'news', kind: 'text', position: 3, maxParticipants: 25 });
    handleServerEvent({ type: 'server.channel_created', payload: { serverId: 's1', channel: { id: 'n1', name: 'news', kind: 'text', position: 3 } } });
    reply.resolve(ok({ id: 'n1', name: 'news', kind: 'text', position: 3 }));
    await made;
    expect(navStore.channels.map((c) => c.id)).toEqual(['a', 'v', 'n1']);
    expect([navStore.activeTextChannelId, dialogStore.showAddChannelForm, navStore.newChannelName]).toEqual(['n1', false, '']);
  });

  it('a refused creation shows why and adds no channel', async () => {
    serve({ 'POST /api/v1/servers/s1/channels': fail(403, 'ليست لديك صلاحية للقيام بذلك.') });
    setNavStore({ newChannelName: 'x' });
    await createChannelFromForm();
    expect(navStore.channels.map((c) => c.id)).toEqual(['a', 'v']);
    expect(uiStore.errorMessage).toBe('ليست لديك صلاحية للقيام بذلك.');
    expect(navStore.newChannelName).toBe('x');
  });

  it('deleting asks first and a refused delete puts the channel back', async () => {
    serve({ 'DELETE /api/v1/channels/a': fail(403, 'لا') });
    setNavStore('activeTextChannelId', 'a');
    const refused = removeChannel('a');
    await answerNextConfirm(false);
    await refused;
    expect(calls.filter((c) => c.method === 'DELETE')).toHaveLength(0);
    const removed = removeChannel('a');
    await answerNextConfirm(true);
    await removed;
    expect(navStore.channels.map((c) => c.id)).toEqual(['a', 'v']);
    expect(navStore.activeTextChannelId).toBe('a');
    expect(last(notificationStore.toasts)?.body).toBe('لا');
  });

  it('reorders stably by position, renumbering every channel', () => {
    const cases: Array<[NavChannel[], [string, string, 'before' | 'after'], string[], Record<string, string>]> = [
      [[ch('t1', 'text', 1), ch('t2', 'text', 2), ch('v1', 'voice', 3)], ['t1', 'v1', 'after'], ['t2', 'v1', 't1'], { t1: 'voice' }],
      [[ch('t3', 'text', 3), ch('t1', 'text', 1), ch('t2', 'text', 2)], ['t3', 't1', 'before'], ['t3', 't1', 't2'], {}],
      [[ch('x', 'text', 5), ch('y', 'text', 5), ch('z', 'text', 1)], ['z', 'y', 'after'], ['x', 'y', 'z'], {}],
      [[ch('t1', 'text', 1), ch('t2', 'text', 2)], ['t1', 't1', 'after'], ['t1', 't2'], {}],
      [[ch('t1', 'text', 1), ch('t2', 'text', 2)], ['t1', 'nope', 'after'], ['t1', 't2'], {}],
    ];
    for (const [list, [from, to, where], order, kinds] of cases) {
      setNavStore('channels', list);
      reorderChannel(from, to, where);
      const sorted = byPosition(navStore.channels);
      expect(
        sorted.map((c) => c.id),
        `${from}->${to}`,
      ).toEqual(order);
      if (order.join() !== list.map((c) => c.id).join() || from !== to) {
        for (const [id, kind] of Object.entries(kinds)) expect(navStore.channels.find((c) => c.id === id)?.kind).toBe(kind);
      }
    }
    setNavStore('channels', [ch('t1', 'text', 1), ch('t2', 'text', 2)]);
    moveChannelUp('t1');
    moveChannelDown('t2');
    expect(textChannels().map((c) => [c.id, c.position])).toEqual([
      ['t1', 1],
      ['t2', 2],
    ]);
    moveChannelDown('t1');
    expect(textChannels().map((c) => c.id)).toEqual(['t2', 't1']);
  });
});

describe('community frames', () => {
  it('lists a member who joined the open server and leaves a server the user was removed from', async () => {
    setNavStore({ servers: [server('s1'), server('s2')], activeServerId: 's1', members: [] });
    seedDefaultRoles('s1');
    handleServerEvent({ type: 'server.member_joined', payload: { serverId: 's1', member: { userId: 'u2', username: 'b' } } });
    handleServerEvent({ type: 'server.member_joined', payload: { serverId: 's1', member: { userId: 'u2', username: 'b' } } });
    handleServerEvent({ type: 'server.member_joined', payload: { serverId: 's9', member: { userId: 'u3', username: 'c' } } });
    flushFrames();
    expect(navStore.members.map((m) => [m.userId, m.roleName])).toEqual([['u2', '@everyone (الجميع)']]);
    handleServerEvent({ type: 'server.member_removed', payload: { serverId: 's1', userId: 'u2' } });
    expect(navStore.members).toEqual([]);

    serve({ 'GET /api/v1/servers/s2/channels': ok([]), 'GET /api/v1/servers/s2/members': ok([]) });
    handleServerEvent({ type: 'server.member_removed', payload: { serverId: 's1', userId: 'u1' } });
    await flush();
    expect([navStore.servers.map((s) => s.id), navStore.activeServerId]).toEqual([['s2'], 's2']);
  });

  it('a message marks its channel unread unless it is the open one; other servers change nothing', () => {
    setNavStore({ navMode: 'server', activeServerId: 's1', channels: [ch('a', 'text', 1), ch('b', 'text', 2)], activeTextChannelId: 'a' });
    const msg = (id: string, channelId: string) => ({ type: 'server.message_created', payload: { message: { id, channelId, authorId: 'u1' } } });
    for (const [id, channel] of [
      ['m1', 'a'],
      ['m2', 'b'],
      ['m3', 'elsewhere'],
    ])
      handleServerEvent(msg(id, channel));
    expect(navStore.channels.map((c) => [c.id, !!c.hasUnread])).toEqual([
      ['a', false],
      ['b', true],
    ]);
  });

  it('marking a channel unread changes that channel only: the list and its sorted copies are not made again', () => {
    const many = Array.from({ length: 2000 }, (_, i) => ch(`c${i}`, 'text', 2000 - i));
    setNavStore({ navMode: 'server', activeServerId: 's1', channels: many, activeTextChannelId: 'c0' });
    const list = navStore.channels;
    const sorted = textChannels();
    for (let i = 1; i <= 100; i++)
      handleServerEvent({ type: 'server.message_created', payload: { message: { id: `m${i}`, channelId: `c${i * 7}`, authorId: 'u2' } } });
    flushFrames();
    expect(navStore.channels).toBe(list);
    expect(textChannels()).toBe(sorted);
    expect(navStore.channels.filter((c) => c.hasUnread).map((c) => c.id)).toEqual(Array.from({ length: 100 }, (_, i) => `c${(i + 1) * 7}`));
    // A channel put in place of another without a new list is still found.
    setNavStore('channels', 7, { ...ch('swapped', 'text', 1) });
    handleServerEvent({ type: 'server.message_created', payload: { message: { id: 'mx', channelId: 'swapped', authorId: 'u2' } } });
    expect(navStore.channels[7].hasUnread).toBe(true);
  });

  it.each([
    ["the call's channel of the open server", 'v1', 'v1', true],
    ["the call's channel of a server not open", 'elsewhere', 'elsewhere', true],
    ['another voice channel', 'v1', 'v2', false],
  ])("deleting %s leaves the call only when it is the call's", async (_name, callIn, deleted, leaves) => {
    const disconnect = vi.spyOn(roomController, 'disconnectRoom').mockResolvedValue();
    setNavStore({
      activeServerId: 's1',
      channels: [ch('a', 'text', 1), ch('v1', 'voice', 2), ch('v2', 'voice', 3)],
      activeChannelKind: 'voice',
    });
    setVoiceStore({ callChannelId: callIn, stageChannelId: callIn, telemetry: { ...emptyTelemetry(), connected: true } });
    handleServerEvent({ type: 'server.channel_deleted', payload: { channelId: deleted } });
    for (let i = 0; i < 5; i++) await flush();
    expect(disconnect).toHaveBeenCalledTimes(leaves ? 1 : 0);
    expect(voiceStore.callChannelId).toBe(leaves ? null : callIn);
  });

  it('a deleted open channel opens the first remaining one', () => {
    setNavStore({ activeServerId: 's1', channels: [ch('b', 'text', 2), ch('a', 'text', 1), ch('c', 'text', 3)], activeTextChannelId: 'a' });
    handleServerEvent({ type: 'server.channel_deleted', payload: { channelId: 'a' } });
    expect(navStore.activeTextChannelId).toBe('b');
  });
});
