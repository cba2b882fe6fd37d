// The chat feature: what it registers with the core.
import type { Message } from '@shared/records';
import { on, isObj, isText, windowAttended } from '../core/dispatcher';
import { onSessionEnd, registerSlot } from '../core/registry';
import { notify } from '../core/stores/notifications';
import { userStore } from '../core/stores/user';
import { conversationKey, navStore, onConversationChanged, openConversationKey } from '../community/nav';
import { afterResync } from '../community/resync';
import {
  applyDmMessageCreated,
  applyMessageCreated,
  applyMessageDeleted,
  applyMessageUpdated,
  applyReactionsUpdated,
  socketOpened,
  resetMessagesStore,
  showTypingIndicator,
} from './messages';

import { conversationChanged } from './reads';
import { lazyView } from '../core/lazy';
import { readMessage } from './incoming';
import { conversationTitle } from './title';

// The views load on first use, so the sign-in screen's bundle does not carry them.
const ChatView = lazyView(() => import('./views/chat-view'), 'ChatView');

function isMine(message: Message): boolean {
  const me = userStore.currentUser;
  return !!me && !!message.authorId && message.authorId === me.id;
}

function authorName(m: Message): string {
  return m.authorDisplayName || m.authorUsername || '';
}

function dropped(type: string): void {
  console.warn(`dropped a malformed ${type} frame`);
}

export function installChat(): () => void {
  const undo = [
    on('server.message_created', (p) => {
      const m = readMessage(p.message);
      if (!m) return dropped('server.message_created');
      if (!isMine(m)) {
        const open = !!m.channelId && openConversationKey() === conversationKey({ kind: 'channel', id: m.channelId });
        if (!(windowAttended() && open)) {
          const known = navStore.channels.some((c) => c.id === m.channelId);
          notify(authorName(m), m.content || 'مرفق ملف', m.authorAvatarColor, known ? conversationTitle('channel', m.channelId) : 'القورفل');
        }
      }
      applyMessageCreated(m);
    }),
    on('server.message_updated', (p) => {
      const m = readMessage(p.message);
      if (m) applyMessageUpdated(m);
      else dropped('server.message_updated');
    }),
    on('server.message_deleted', (p) => {
      if (isText(p.messageId)) applyMessageDeleted(p.messageId);
    }),
    on('server.message_reaction_updated', (p) => {
      if (isText(p.messageId) && isObj(p.reactions)) applyReactionsUpdated(p.messageId, p.reactions);
    }),
    on('server.dm_message_created', (p) => {
      const m = readMessage(p.message);
      if (!isText(p.threadId) || !m) return dropped('server.dm_message_created');
      if (!isMine(m)) {
        const open = openConversationKey() === conversationKey({ kind: 'dm', id: p.threadId });
        if (!(windowAttended() && open)) notify(`خاص من ${authorName(m)}`, m.content || 'مرفق ملف', m.authorAvatarColor);
      }
      applyDmMessageCreated(p.threadId, m);
    }),
    on('server.typing_indicator', (p) => {
      if (isText(p.channelId) && isText(p.userId)) showTypingIndicator(p.channelId, p.userId, String(p.displayName ?? ''));
    }),

    registerSlot('main', { id: 'chat-view', order: 100, component: ChatView }),
    onConversationChanged(conversationChanged),
    onSessionEnd(resetMessagesStore),
    // Every (re)connect reads back what the socket missed while it was away, once community has
    // read its lists again (a conversation that went is no longer the open one).
    afterResync(socketOpened),
  ];
  return () => undo.reverse().forEach((f) => f());
}
