// Service frames about the open server's channels and members.
import type { Member } from '@shared/records';
import { activeServer, navStore, setNavStore } from './nav';
import { forgetChannel } from './channels';
import { dropServer, withLocalRoles } from './servers';
import { isSelf } from './members';

export function applyChannelDeleted(channelId: string): void {
  void forgetChannel(channelId);
}

/** Someone joined the open server: listed at once rather than at the next refresh. */
export function applyMemberJoined(serverId: string, member: Member): void {
  if (serverId !== navStore.activeServerId || typeof member.userId !== 'string' || !member.userId) return;
  if (navStore.members.some((m) => m.userId === member.userId)) return;
  setNavStore('members', [...navStore.members, ...withLocalRoles([member], activeServer())]);
}

/** A member was kicked or banned; when it is the signed-in user, the server leaves this window. */
export function applyMemberRemoved(serverId: string, userId: string): void {
  if (isSelf({ userId })) {
    dropServer(serverId);
    return;
  }
  if (serverId === navStore.activeServerId)
    setNavStore(
      'members',
      navStore.members.filter((m) => m.userId !== userId),
    );
}

/** A message for a listed channel that is not the open one marks that channel unread. */
export function markChannelUnread(channelId: unknown): void {
  if (typeof channelId !== 'string' || !channelId) return;
  if (navStore.navMode === 'server' && channelId === navStore.activeTextChannelId) return;
  const channel = navStore.channels.find((c) => c.id === channelId);
  if (!channel || channel.hasUnread) return;
  setNavStore(
    'channels',
    navStore.channels.map((c) => (c.id === channelId ? { ...c, hasUnread: true } : c)),
  );
}
