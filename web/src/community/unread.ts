// Which channels of the open server are unread: the one owner of their flag. A message for a
// channel that is not the open conversation marks it; the chat says when it showed a channel's
// newest messages; after the socket was away the service's list, read again, says which ones got
// messages.
import { channelIndex, navStore, openConversation, setNavStore } from './nav';

function setUnread(channelId: string, unread: boolean): void {
  const i = channelIndex(channelId);
  if (i < 0 || !!navStore.channels[i].hasUnread === unread) return;
  // The flag of one channel, not a new list: nothing that reads the list's order runs again.
  setNavStore('channels', i, 'hasUnread', unread);
}

function isOpen(channelId: string): boolean {
  const c = openConversation();
  return c?.kind === 'channel' && c.id === channelId;
}

/** A message for a listed channel that is not the open conversation marks that channel unread. */
export function markChannelUnread(channelId: unknown): void {
  if (typeof channelId !== 'string' || !channelId || isOpen(channelId)) return;
  setUnread(channelId, true);
}

/** The chat showed the channel's newest messages (it was opened, or read back after a gap). */
export function markChannelRead(channelId: string): void {
  setUnread(channelId, false);
}

/**
 * The open server's channels as the service lists them after a gap: those it lists unread are
 * marked, but never the open conversation. The service knows a channel is read up to the marker
 * the chat last sent for it, which it sends when the channel's newest messages were shown: on
 * opening, after a catch-up, and on leaving a channel whose messages were read as they came.
 */
export function applyListedUnread(serverId: string, listed: unknown): void {
  if (navStore.activeServerId !== serverId || !Array.isArray(listed)) return;
  for (const c of listed) {
    if (c && typeof c === 'object' && (c as { hasUnread?: unknown }).hasUnread === true && typeof (c as { id?: unknown }).id === 'string') {
      markChannelUnread((c as { id: string }).id);
    }
  }
}
