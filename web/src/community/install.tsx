// The community feature: what it registers with the core and starts with the app.
import type { ActiveGame, Channel, Member, User } from '@shared/records';
import { showDmThread, showTextChannel } from './nav';
import { voiceChannelHandler } from './extensions';
import { applyChannelDeleted, applyChannelsCreated, applyMemberRemoved, applyMembersJoined, applyServerDeleted } from './events';
import { markChannelUnread } from './unread';
import { socketReady } from './resync';
import { apiClient } from '../core/api';
import { on, onBatch, isObj, isText } from '../core/dispatcher';
import {
  onAppStart,
  onLaunchLink,
  onOwnProfileChanged,
  onSessionEnd,
  onSignedIn,
  registerPaletteSource,
  registerSlot,
  Slot,
  type PaletteItem,
} from '../core/registry';
import { addNewDmThreads, loadFriends } from './friends';
import { navStore, setNavStore, subscribeServers } from './nav';
import { loadServersAndDms } from './servers';
import { refreshServerMembers } from './members';
import { clearNavLists } from './session';
import { lazyView } from '../core/lazy';

const views = () => import('./views');
const ChannelSidebar = lazyView(views, 'ChannelSidebar');
const FriendsView = lazyView(views, 'FriendsView');
const MemberList = lazyView(views, 'MemberList');
const NoConversation = lazyView(views, 'NoConversation');
const ProfileModal = lazyView(views, 'ProfileModal');
const ServerModal = lazyView(views, 'ServerModal');
const ServerRail = lazyView(views, 'ServerRail');
const ServerSettingsModal = lazyView(views, 'ServerSettingsModal');
import { dialogStore, resetDialogStore, setDialogStore } from './dialogs';

export const MEMBERS_TICK_MS = 60000;

function sameUser(a: { id?: string; userId?: string; username?: string }, me: User): boolean {
  const id = a.id ?? a.userId;
  if (id && id === me.id) return true;
  return !!a.username && !!me.username && a.username.toLowerCase() === me.username.toLowerCase();
}

/** The own entries (member list, open profile) follow the own profile as it is edited. */
function showOwnProfile(me: User): void {
  const shown = dialogStore.profileModalUser;
  if (shown && sameUser(shown, me)) setDialogStore({ profileModalUser: { ...shown, ...me } });
  const members = navStore.members;
  if (!members.some((m) => sameUser(m, me))) return;
  setNavStore(
    'members',
    members.map((m) =>
      sameUser(m, me)
        ? {
            ...m,
            displayName: me.displayName,
            avatarColor: me.avatarColor,
            bannerColor: me.bannerColor,
            bio: me.bio,
            customStatus: me.customStatus,
          }
        : m,
    ),
  );
}

function updateMember(userId: string, change: (m: (typeof navStore.members)[number]) => (typeof navStore.members)[number]): void {
  if (!navStore.members.some((m) => m.userId === userId)) return;
  setNavStore(
    'members',
    navStore.members.map((m) => (m.userId === userId ? change(m) : m)),
  );
}

/** Channels and direct messages, then the invite action. */
function channelsAndThreads(q: string): PaletteItem[] {
  const has = (s: string | undefined) => !!s && s.toLowerCase().includes(q);
  const items: PaletteItem[] = [];
  for (const c of navStore.channels) {
    if (q && !c.name.toLowerCase().includes(q)) continue;
    const voice = c.kind === 'voice';
    items.push({
      id: `ch-${c.id}`,
      type: 'channel',
      title: c.name,
      subtitle: voice ? 'غرفة صوتية' : 'قناة نصية',
      icon: voice ? 'voice' : 'text',
      run: voice ? () => void voiceChannelHandler()?.join(c.id) : () => showTextChannel(c.id),
    });
  }
  for (const t of navStore.dmThreads) {
    const shown = t.peerDisplayName || t.peerUsername;
    if (q && !has(shown) && !has(t.peerUsername)) continue;
    items.push({
      id: `dm-${t.id}`,
      type: 'dm',
      title: shown,
      subtitle: `@${t.peerUsername}`,
      icon: 'dm',
      run: () => showDmThread(t.id),
    });
  }
  return items;
}

function action(q: string, item: PaletteItem): PaletteItem[] {
  const has = (s: string | undefined) => !!s && s.toLowerCase().includes(q);
  return !q || has(item.title) || has(item.subtitle) ? [item] : [];
}

function startCommunity(): () => void {
  // Every (re)connect subscribes the open server, and the call's, again.
  const stopOpen = apiClient.onWebSocketOpen(subscribeServers);
  const timer = setInterval(() => void refreshServerMembers(), MEMBERS_TICK_MS);
  return () => {
    clearInterval(timer);
    stopOpen();
  };
}

export function installCommunity(): () => void {
  const undo = [
    on('server.user_profile_updated', (p) => {
      const u = p.user as User | undefined;
      if (!isObj(u) || !isText(u.id)) return;
      updateMember(u.id, (m) => ({
        ...m,
        ...(u.displayName ? { displayName: u.displayName } : {}),
        ...(u.avatarColor ? { avatarColor: u.avatarColor } : {}),
        ...(u.customStatus ? { customStatus: u.customStatus } : {}),
      }));
    }),
    on('server.presence_updated', (p) => {
      if (!isText(p.userId) || typeof p.online !== 'boolean') return;
      const online = p.online;
      updateMember(p.userId, (m) => ({ ...m, online }));
    }),
    // A burst of channels or members is applied as one change of the list.
    onBatch('server.channel_created', (frames) => {
      const created: Array<{ serverId: string; channel: Channel }> = [];
      for (const p of frames)
        if (isText(p.serverId) && isObj(p.channel) && isText(p.channel.id)) created.push({ serverId: p.serverId, channel: p.channel as unknown as Channel });
      applyChannelsCreated(created);
    }),
    on('server.message_created', (p) => {
      if (isObj(p.message) && isText(p.message.id)) markChannelUnread(p.message.channelId);
    }),
    on('server.channel_deleted', (p) => {
      if (isText(p.channelId)) applyChannelDeleted(p.channelId);
    }),
    onBatch('server.member_joined', (frames) => {
      const joined: Array<{ serverId: string; member: Member }> = [];
      for (const p of frames) if (isText(p.serverId) && isObj(p.member)) joined.push({ serverId: p.serverId, member: p.member as unknown as Member });
      applyMembersJoined(joined);
    }),
    on('server.member_removed', (p) => {
      if (isText(p.serverId) && isText(p.userId)) applyMemberRemoved(p.serverId, p.userId);
    }),
    on('server.server_deleted', (p) => {
      if (isText(p.serverId)) applyServerDeleted(p.serverId);
    }),
    // A new socket: after a gap, what this window shows is read again.
    on('server.ready', () => socketReady()),
    on('server.dm_message_created', (p) => {
      if (isText(p.threadId) && !navStore.dmThreads.some((t) => t.id === p.threadId)) void addNewDmThreads();
    }),
    on('server.friend_request_received', () => void loadFriends()),
    on('server.friend_request_accepted', () => void loadFriends()),
    on('server.user_activity_updated', (p) => {
      if (!isText(p.userId)) return;
      const activity = isObj(p.activity) && isText(p.activity.name) ? (p.activity as unknown as ActiveGame) : undefined;
      updateMember(p.userId, (m) => {
        const next = { ...m };
        if (activity) next.activity = activity;
        else delete next.activity;
        return next;
      });
    }),

    registerSlot('rail', { id: 'community-rail', component: ServerRail }),
    registerSlot('sidebar', { id: 'community-sidebar', component: () => <ChannelSidebar footer={<Slot name="userPanel" />} /> }),
    registerSlot('main', {
      id: 'community-friends',
      order: 10,
      when: () => navStore.navMode === 'dms' && !navStore.activeDmThreadId,
      component: FriendsView,
    }),
    // A server whose open text channel went with no other left shows no conversation, not the old one.
    registerSlot('main', {
      id: 'community-no-conversation',
      order: 20,
      when: () => navStore.navMode === 'server' && !!navStore.activeServerId && !navStore.activeTextChannelId && navStore.activeChannelKind !== 'voice',
      component: NoConversation,
    }),
    registerSlot('members', {
      id: 'community-members',
      order: 10,
      when: () => navStore.navMode === 'server' && navStore.activeChannelKind !== 'voice',
      component: MemberList,
    }),
    registerSlot('overlays', { id: 'community-server-modal', order: 10, component: ServerModal }),
    registerSlot('overlays', { id: 'community-server-settings', order: 20, component: ServerSettingsModal }),
    registerSlot('overlays', { id: 'community-profile', order: 40, component: ProfileModal }),

    registerPaletteSource(10, channelsAndThreads),
    registerPaletteSource(110, (q) =>
      action(q, {
        id: 'act-invite',
        type: 'action',
        title: 'دعوة الأصدقاء',
        subtitle: 'كود ورابط الدعوة للقورفل',
        icon: 'invite',
        run: () => setNavStore('showInviteModal', true),
      }),
    ),

    onLaunchLink((link) => {
      if (!link.includes('invite/')) return false;
      setNavStore('inviteInputCode', link);
      setDialogStore({ serverModalTab: 'join', showServerModal: true });
      return true;
    }),
    onSignedIn(() => loadServersAndDms()),
    onSessionEnd(clearNavLists),
    onSessionEnd(resetDialogStore),
    onOwnProfileChanged(showOwnProfile),
    onAppStart(startCommunity),
  ];
  return () => undo.reverse().forEach((f) => f());
}
