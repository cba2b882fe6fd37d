// Navigation state: mode, open server, channel and thread, lists, and local roles.
import { createMemo, createRoot, createSignal } from 'solid-js';
import { createStore, unwrap } from 'solid-js/store';
import { apiClient } from '../core/api';
import type { Channel, DmThread, Member, Server } from '@shared/records';
import { userStore } from '../core/stores/user';
import { hasPermission, PermissionFlags } from './permissions';
import { voiceChannelHandler } from './extensions';
import rofl from '@twemoji/svg/1f923.svg?raw';
import fire from '@twemoji/svg/1f525.svg?raw';
import rocket from '@twemoji/svg/1f680.svg?raw';

/** A channel of the open server with the fields kept only in this window. */
export interface NavChannel extends Channel {
  isPrivate?: boolean;
  allowedRoleIds?: string[];
}

/** A member with the role fields assigned in this window. */
export interface NavMember extends Member {
  roleColor?: string;
  roleIds?: string[];
  permissions?: number;
}

// Member records are values, replaced whole and never changed in place. They share a prototype
// of their own, so the store holds them as they are: setting a list of thousands neither walks
// every field of every record nor makes a proxy per record read.
const MEMBER_RECORD: object = Object.freeze(Object.create(Object.prototype));

/** A member record as the navigation store holds it: the fields, then the changes over them. */
export function memberRecord(fields: NavMember, changes?: Partial<NavMember>): NavMember {
  return Object.assign(Object.create(MEMBER_RECORD) as NavMember, fields, changes);
}

/** A server with the overview fields edited in this window. */
export interface NavServer extends Server {
  bannerColor?: string;
  description?: string;
}

export interface Role {
  id: string;
  serverId: string;
  name: string;
  color: string;
  position: number;
  permissions: number;
  isDefault: boolean;
}

export interface CustomEmoji {
  id: string;
  name: string;
  url: string;
  serverId: string;
}

export interface Webhook {
  id: string;
  name: string;
  channelId: string;
  token: string;
  serverId: string;
  createdAt: string;
}

/** An SVG carried in the bundle, as the data URL that image values of this window take. */
const svgImage = (text: string) => `data:image/svg+xml;base64,${btoa(text)}`;

/** The three default emojis, Twemoji's pictures carried in the app (no outside host is asked). */
export function defaultEmojis(): CustomEmoji[] {
  return [
    { id: 'emoji-kekw', name: 'kekw', url: svgImage(rofl), serverId: 'default' },
    { id: 'emoji-fire', name: 'fire', url: svgImage(fire), serverId: 'default' },
    { id: 'emoji-rocket', name: 'rocket', url: svgImage(rocket), serverId: 'default' },
  ];
}

function initialNav() {
  return {
    navMode: 'server' as 'server' | 'dms',
    servers: [] as NavServer[],
    activeServerId: null as string | null,
    channels: [] as NavChannel[],
    activeTextChannelId: null as string | null,
    activeChannelKind: 'text' as 'text' | 'voice',
    members: [] as NavMember[],
    showInviteModal: false,
    activeInviteCode: '',
    /** Why the last invite could not be made; shown in the invite dialog instead of a code. */
    inviteError: '',
    copiedInviteToast: false,
    showServerSettingsModal: false,
    serverSettingsTab: 'overview' as 'overview' | 'roles' | 'members' | 'emojis' | 'integrations',
    roles: [] as Role[],
    selectedRoleId: null as string | null,
    customEmojis: defaultEmojis(),
    webhooks: [] as Webhook[],
    isPrivateChannel: false,
    selectedAllowedRoleIds: [] as string[],
    dmThreads: [] as DmThread[],
    activeDmThreadId: null as string | null,
    dmTargetUsername: '',
    newServerName: '',
    inviteInputCode: '',
    newChannelName: '',
    newChannelKind: 'text' as 'text' | 'voice',
    categoryOrder: ['text', 'voice'] as Array<'text' | 'voice'>,
  };
}

const [state, writeNav] = createStore(initialNav());

/**
 * Writes the navigation. When the fields that decide the open conversation (the mode, the open
 * channel and thread) name another one, the open conversation follows at once: whoever writes
 * them, the chat shows, composes for and sends to the conversation the navigation names.
 */
const setNavStore = ((...args: unknown[]) => {
  (writeNav as (...a: unknown[]) => void)(...args);
  follow();
}) as typeof writeNav;
export { state as navStore, setNavStore };

/** Sign-out: the navigation starts again, with no conversation open. */
export function resetNavStore(): void {
  setNavStore(initialNav());
}

/** A copy sorted by position (missing counts as 0); equal positions keep their list order. */
export function byPosition<T extends { position?: number }>(list: readonly T[]): T[] {
  return list
    .map((item, i) => ({ item, i, p: typeof item.position === 'number' && Number.isFinite(item.position) ? item.position : 0 }))
    .sort((a, b) => a.p - b.p || a.i - b.i)
    .map((x) => x.item);
}

const derived = createRoot(() => {
  const activeServer = createMemo(() => state.servers.find((s) => s.id === state.activeServerId) ?? null);
  const textChannels = createMemo(() => byPosition(state.channels.filter((c) => c.kind === 'text')));
  const voiceChannels = createMemo(() => byPosition(state.channels.filter((c) => c.kind === 'voice')));
  const activeServerRoles = createMemo(() => byPosition(state.roles.filter((r) => r.serverId === state.activeServerId)));
  const isServerOwner = createMemo(() => {
    const me = userStore.currentUser;
    const s = activeServer();
    return !!me && !!s && !!s.ownerId && s.ownerId === me.id;
  });
  // Members by user id, made once per change of the member list: a look-up reads one signal
  // however many members the server has.
  const membersById = createMemo(() => new Map(state.members.map((m) => [m.userId, m])));
  const membersByName = createMemo(() => new Map(state.members.map((m) => [m.username, m])));
  // Channels' places by id, made once per change of the list (not of a channel's fields), read
  // without the store's proxies: finding one channel costs the same however many there are.
  const channelPlaces = createMemo(() => {
    const list = unwrap(state.channels);
    void state.channels.length;
    return new Map(list.map((c, i) => [c.id, i]));
  });
  return { activeServer, textChannels, voiceChannels, activeServerRoles, isServerOwner, membersById, membersByName, channelPlaces };
});

export const activeServer = derived.activeServer;
export const textChannels = derived.textChannels;
export const voiceChannels = derived.voiceChannels;
export const activeServerRoles = derived.activeServerRoles;
export const isServerOwner = derived.isServerOwner;

/** The open server's member of this user id. */
export function memberOf(userId: string | null | undefined): NavMember | undefined {
  return userId ? derived.membersById().get(userId) : undefined;
}

/** The open server's member named by a media room identity: its user id, or else its username. */
export function memberByIdentity(identity: string | null | undefined): NavMember | undefined {
  return identity ? (derived.membersById().get(identity) ?? derived.membersByName().get(identity)) : undefined;
}

/** Where the open server's channel of this id is in `navStore.channels`; -1 for none. */
export function channelIndex(channelId: string): number {
  const i = derived.channelPlaces().get(channelId);
  if (i === undefined) return -1;
  // A channel put in place of another without a new list is found by a walk.
  return unwrap(state.channels)[i]?.id === channelId ? i : unwrap(state.channels).findIndex((c) => c.id === channelId);
}

export function activeTextChannel(): NavChannel | null {
  return state.channels.find((c) => c.id === state.activeTextChannelId) ?? null;
}
export function activeDmThread(): DmThread | null {
  return state.dmThreads.find((t) => t.id === state.activeDmThreadId) ?? null;
}

/** The signed-in user's bits in the open server; false without one. */
export function can(flag: number): boolean {
  const s = activeServer();
  if (!s) return false;
  return hasPermission(isServerOwner(), Number(s.rolePermissions ?? 0), flag);
}
export const canManageChannels = () => isServerOwner() || can(PermissionFlags.ManageChannels);
export const canManageMessages = () => isServerOwner() || can(PermissionFlags.ManageMessages);
export const canManageRoles = () => isServerOwner() || can(PermissionFlags.ManageServer);
export const canKick = () => isServerOwner() || can(PermissionFlags.Kick);
export const canBan = () => isServerOwner() || can(PermissionFlags.Ban);

/** A conversation of the app: a text channel of the open server, or a direct-message thread. */
export interface Conversation {
  readonly kind: 'channel' | 'dm';
  readonly id: string;
}

export function conversationKey(c: Conversation | null | undefined): string {
  return c ? `${c.kind}:${c.id}` : '';
}

/** The conversation the navigation shows: the thread in DM mode, else the open text channel. */
function shownConversation(): Conversation | null {
  if (state.navMode === 'dms') return state.activeDmThreadId ? { kind: 'dm', id: state.activeDmThreadId } : null;
  return state.activeTextChannelId ? { kind: 'channel', id: state.activeTextChannelId } : null;
}

// The open conversation, which follows every write of the navigation's fields (see setNavStore).
// The chat's list, composer and sends, and every check of whether an answer is still for here,
// read it.
const [open, setOpen] = createSignal<Conversation | null>(null, { equals: (a, b) => conversationKey(a) === conversationKey(b) });
/** The open conversation (tracked): what the chat shows, and where its sends go. */
export const openConversation = open;
/** The key of the open conversation (tracked); '' for none. */
export const openConversationKey = (): string => conversationKey(open());

const conversationHooks: Array<() => void> = [];

/** The open conversation changed (another channel, thread or server), or was opened again: what it showed goes. Chat clears its messages. */
export function onConversationChanged(fn: () => void): () => void {
  conversationHooks.push(fn);
  return () => {
    const i = conversationHooks.indexOf(fn);
    if (i >= 0) conversationHooks.splice(i, 1);
  };
}

/**
 * The open conversation is the one the fields name now; when that is another one, or is `reopen`
 * (asked to be opened again), the hooks hear of it at once, before anything else can read it.
 */
function follow(reopen?: Conversation): void {
  const next = shownConversation();
  const changed = conversationKey(next) !== conversationKey(open());
  if (!changed && !(reopen && conversationKey(reopen) === conversationKey(next))) return;
  setOpen(next);
  for (const fn of [...conversationHooks]) {
    try {
      fn();
    } catch (e) {
      console.error('conversation hook failed:', e);
    }
  }
}

/** Opens a text channel (again, when it is open: its newest messages are read anew). */
export function selectTextChannel(channelId: string): void {
  writeNav({ activeTextChannelId: channelId, activeChannelKind: 'text' });
  follow({ kind: 'channel', id: channelId });
}

export function selectDmThread(threadId: string): void {
  // A thread opened while the call stage is shown takes the main area from it.
  writeNav({ activeDmThreadId: threadId, activeChannelKind: 'text' });
  follow({ kind: 'dm', id: threadId });
}

/** Server mode with this text channel open (the palette, from either mode). */
export function showTextChannel(channelId: string): void {
  writeNav({ navMode: 'server', activeTextChannelId: channelId, activeChannelKind: 'text' });
  follow({ kind: 'channel', id: channelId });
}

/** DM mode with this thread open. */
export function showDmThread(threadId: string): void {
  writeNav({ navMode: 'dms', activeDmThreadId: threadId, activeChannelKind: 'text' });
  follow({ kind: 'dm', id: threadId });
}

function subscribe(serverId: string): void {
  apiClient.sendWebSocketEvent({ type: 'client.subscribe_server', payload: { serverId }, ts: new Date().toISOString() });
}

/** Follows the open server's frames (in server mode) and the call's server's, wherever the user is. */
export function subscribeServers(): void {
  const open = state.navMode === 'server' ? state.activeServerId : null;
  if (open) subscribe(open);
  const call = voiceChannelHandler()?.callPlace()?.serverId;
  if (call && call !== open) subscribe(call);
}

/** The main area shows the voice stage. */
export function showVoiceView(): void {
  setNavStore('activeChannelKind', 'voice');
}

/** The main area leaves the voice stage for the open text channel, else the server's first. */
export function showTextView(): void {
  if (state.activeChannelKind !== 'voice') return;
  if (activeTextChannel()) {
    setNavStore('activeChannelKind', 'text');
    return;
  }
  const first = textChannels()[0];
  if (first) selectTextChannel(first.id);
  else setNavStore('activeChannelKind', 'text');
}
