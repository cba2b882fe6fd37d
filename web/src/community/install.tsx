// The community feature: what it registers with the core and starts with the app.
import type { ActiveGame, Channel, Member, User } from '@shared/records';
import { showDmThread, showTextChannel } from './nav';
import { VOICE_CALL, voiceChannelHandler } from './extensions';
import {
  activityChange,
  applyChannelsCreated,
  applyChannelsDeleted,
  applyMemberChanges,
  applyMembersRemoved,
  applyServerDeleted,
  presenceChange,
  profileChange,
  type MemberChange,
} from './events';
import { markChannelUnread } from './unread';
import { socketReady } from './resync';
import { apiClient } from '../core/api';
import { NOTIFICATIONS } from '../core/stores/notifications';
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
import { addNewDmThreads, FRIENDS, loadFriends } from './friends';
import { NAV, navStore, setNavStore, subscribeServers } from './nav';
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

/** What a frame about a member changes of the member list; null for a frame that is not well formed. */
function memberChange(type: string, p: Record<string, unknown>): MemberChange | null {
  switch (type) {
    case 'server.member_joined':
      return isText(p.serverId) && isObj(p.member) ? { serverId: p.serverId, joined: p.member as unknown as Member } : null;
    case 'server.presence_updated':
      return isText(p.userId) && typeof p.online === 'boolean' ? { userId: p.userId, change: presenceChange(p.online) } : null;
    case 'server.user_activity_updated': {
      if (!isText(p.userId)) return null;
      const activity = isObj(p.activity) && isText(p.activity.name) ? (p.activity as unknown as ActiveGame) : undefined;
      return { userId: p.userId, change: activityChange(activity) };
    }
    case 'server.user_profile_updated': {
      const u = p.user;
      return isObj(u) && isText(u.id) ? { userId: u.id, change: profileChange(u as Partial<User>) } : null;
    }
    default:
      return null;
  }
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
    // Bursts of member and channel frames are applied as one change of their list. What each
    // handler reads and writes lets a frame of another kind pass a waiting burst it cannot change.
    onBatch(
      ['server.member_joined', 'server.presence_updated', 'server.user_activity_updated', 'server.user_profile_updated'],
      (payloads, frames) => {
        const changes: MemberChange[] = [];
        frames.forEach((f, i) => {
          const change = memberChange(f.type, payloads[i]);
          if (change) changes.push(change);
        });
        applyMemberChanges(changes);
      },
      { reads: [NAV.server], writes: [NAV.members] },
    ),
    onBatch(
      'server.member_removed',
      (frames) => {
        const removed: Array<{ serverId: string; userId: string }> = [];
        for (const p of frames) if (isText(p.serverId) && isText(p.userId)) removed.push({ serverId: p.serverId, userId: p.userId });
        applyMembersRemoved(removed);
      },
      // The signed-in user's removal takes the server, the conversation and a call in it away.
      { reads: [NAV.server], writes: [NAV.members, NAV.server, NAV.channels, NAV.open, NOTIFICATIONS, VOICE_CALL] },
    ),
    onBatch(
      'server.channel_created',
      (frames) => {
        const created: Array<{ serverId: string; channel: Channel }> = [];
        for (const p of frames)
          if (isText(p.serverId) && isObj(p.channel) && isText(p.channel.id)) created.push({ serverId: p.serverId, channel: p.channel as unknown as Channel });
        applyChannelsCreated(created);
      },
      { reads: [NAV.server], writes: [NAV.channels] },
    ),
    onBatch(
      'server.channel_deleted',
      (frames) => {
        const ids: string[] = [];
        for (const p of frames) if (isText(p.channelId)) ids.push(p.channelId);
        applyChannelsDeleted(ids);
      },
      // The open channel moves on, and voice ends a call or closes a stage in a deleted one.
      { writes: [NAV.channels, NAV.open, VOICE_CALL] },
    ),
    on(
      'server.message_created',
      (p) => {
        if (isObj(p.message) && isText(p.message.id)) markChannelUnread(p.message.channelId);
      },
      { reads: [NAV.open], writes: [NAV.channels] },
    ),
    // These count as touching everything (any waiting burst goes first): a deleted server takes
    // what this window shows of it away, and after a gap all of it is read again.
    on('server.server_deleted', (p) => {
      if (isText(p.serverId)) applyServerDeleted(p.serverId);
    }),
    // A new socket: after a gap, what this window shows is read again.
    on('server.ready', () => socketReady()),
    on(
      'server.dm_message_created',
      (p) => {
        if (isText(p.threadId) && !navStore.dmThreads.some((t) => t.id === p.threadId)) void addNewDmThreads();
      },
      { reads: [NAV.dms], writes: [NAV.dms] },
    ),
    on('server.friend_request_received', () => void loadFriends(), { writes: [FRIENDS] }),
    on('server.friend_request_accepted', () => void loadFriends(), { writes: [FRIENDS] }),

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
