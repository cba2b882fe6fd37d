// Service frames about the open server's channels and members. Each applies a run of frames in
// their order as one change of the list it touches: a run of thousands copies the list once.
import { unwrap } from 'solid-js/store';
import type { ActiveGame, Channel, Member, User } from '@shared/records';
import { activeServer, memberRecord, navStore, setNavStore, type NavChannel, type NavMember } from './nav';
import { forgetChannels } from './channels';
import { forgetServer } from './servers';
import { localRoleRecord } from './roles';
import { isSelf } from './members';

/** Channels deleted, in their order: they leave the list at once, and each goes the one way a removed channel goes. */
export function applyChannelsDeleted(channelIds: readonly string[]): void {
  void forgetChannels(channelIds);
}

export function applyChannelDeleted(channelId: string): void {
  applyChannelsDeleted([channelId]);
}

/** Channels announced for the open server, in their order: each added once, a listed one left as it is. */
export function applyChannelsCreated(created: ReadonlyArray<{ serverId: string; channel: Channel }>): void {
  const serverId = navStore.activeServerId;
  const list = unwrap(navStore.channels);
  const known = new Set(list.map((c) => c.id));
  const fresh: NavChannel[] = [];
  for (const { serverId: s, channel } of created) {
    if (s !== serverId || known.has(channel.id)) continue;
    known.add(channel.id);
    fresh.push(channel);
  }
  if (fresh.length) setNavStore('channels', [...list, ...fresh]);
}

/** A change of the member list: a member who joined a server, or a change of a listed member's record. */
export type MemberChange = { serverId: string; joined: Member } | { userId: string; change: (m: NavMember) => NavMember };

/** A member's record with what they set non-empty in their profile. */
export const profileChange = (u: Partial<User>) => (m: NavMember) =>
  memberRecord(m, {
    ...(u.displayName ? { displayName: u.displayName } : {}),
    ...(u.avatarColor ? { avatarColor: u.avatarColor } : {}),
    ...(u.customStatus ? { customStatus: u.customStatus } : {}),
  });

export const presenceChange = (online: boolean) => (m: NavMember) => memberRecord(m, { online });

/** A member's record playing this game, or none. */
export const activityChange = (activity: ActiveGame | undefined) => (m: NavMember) => {
  const next = memberRecord(m, activity && { activity });
  if (!activity) delete next.activity;
  return next;
};

/**
 * Changes of the open server's member list, in their order, as one change of the list: a member
 * who joined is listed once (with the role this window gives them), a change reaches a listed member.
 */
export function applyMemberChanges(changes: readonly MemberChange[]): void {
  const serverId = navStore.activeServerId;
  const before = unwrap(navStore.members);
  let list: NavMember[] | null = null;
  let at: Map<string, number> | null = null;
  let record: ((m: Member) => NavMember) | null = null;
  const index = () => (at ??= new Map(before.map((m, i) => [m.userId, i])));
  for (const c of changes) {
    if ('joined' in c) {
      const userId = c.joined.userId;
      if (c.serverId !== serverId || typeof userId !== 'string' || !userId || index().has(userId)) continue;
      list ??= before.slice();
      index().set(userId, list.length);
      list.push((record ??= localRoleRecord(activeServer()))(c.joined));
    } else {
      const i = index().get(c.userId);
      if (i === undefined) continue;
      list ??= before.slice();
      list[i] = c.change(list[i]);
    }
  }
  if (list) setNavStore('members', list);
}

/** Members who joined the open server, in their order: listed at once rather than at the next refresh. */
export function applyMembersJoined(joined: ReadonlyArray<{ serverId: string; member: Member }>): void {
  applyMemberChanges(joined.map((j) => ({ serverId: j.serverId, joined: j.member })));
}

/**
 * Members kicked or banned, in their order: they leave the open server's list in one change; when
 * one is the signed-in user, that server leaves this window, and a call in it ends (what follows
 * concerns the next).
 */
export function applyMembersRemoved(removed: ReadonlyArray<{ serverId: string; userId: string }>): void {
  let gone = new Set<string>();
  const commit = () => {
    const list = unwrap(navStore.members);
    if (gone.size && list.some((m) => gone.has(m.userId)))
      setNavStore(
        'members',
        list.filter((m) => !gone.has(m.userId)),
      );
    gone = new Set();
  };
  for (const { serverId, userId } of removed) {
    if (isSelf({ userId })) {
      commit();
      void forgetServer(serverId);
    } else if (serverId === navStore.activeServerId) gone.add(userId);
  }
  commit();
}

/** A member was kicked or banned; when it is the signed-in user, the server leaves this window, and a call in it ends. */
export function applyMemberRemoved(serverId: string, userId: string): void {
  applyMembersRemoved([{ serverId, userId }]);
}

/** A server of the user's was deleted. */
export function applyServerDeleted(serverId: string): void {
  void forgetServer(serverId);
}
