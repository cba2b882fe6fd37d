// Service frames about the open server's channels and members.
import { unwrap } from 'solid-js/store';
import type { Channel, Member } from '@shared/records';
import { activeServer, navStore, setNavStore, type NavChannel } from './nav';
import { forgetChannel } from './channels';
import { forgetServer, withLocalRoles } from './servers';
import { isSelf } from './members';

export function applyChannelDeleted(channelId: string): void {
  void forgetChannel(channelId);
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

/** Members who joined the open server, in their order: listed at once rather than at the next refresh. */
export function applyMembersJoined(joined: ReadonlyArray<{ serverId: string; member: Member }>): void {
  const serverId = navStore.activeServerId;
  const list = unwrap(navStore.members);
  const known = new Set(list.map((m) => m.userId));
  const fresh: Member[] = [];
  for (const { serverId: s, member } of joined) {
    if (s !== serverId || typeof member.userId !== 'string' || !member.userId || known.has(member.userId)) continue;
    known.add(member.userId);
    fresh.push(member);
  }
  if (fresh.length) setNavStore('members', [...list, ...withLocalRoles(fresh, activeServer())]);
}

/** A member was kicked or banned; when it is the signed-in user, the server leaves this window, and a call in it ends. */
export function applyMemberRemoved(serverId: string, userId: string): void {
  if (isSelf({ userId })) {
    void forgetServer(serverId);
    return;
  }
  if (serverId === navStore.activeServerId)
    setNavStore(
      'members',
      navStore.members.filter((m) => m.userId !== userId),
    );
}

/** A server of the user's was deleted. */
export function applyServerDeleted(serverId: string): void {
  void forgetServer(serverId);
}
