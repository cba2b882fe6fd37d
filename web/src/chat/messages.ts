// What the socket brings to the open conversation's history, the actions on held messages
// (reactions, deletion), the typing line, and the end of a session. The reads of the history
// from the service are in reads.ts.
import type { Message } from '@shared/records';
import { openConversation } from '../community/nav';
import { batch } from '../core/batch';
import { errorText } from '../core/native';
import { userStore } from '../core/stores/user';
import { apiClient } from '../core/api';
import { chatEndpoints } from './api';
import { cleanReactions } from './text';
import { composerReplyDeleted, resetComposers } from './composer';
import { discardUnsent, replyTargetDeleted, resetOutbox, settleSent, unsentRow } from './outbox';
import { catchUp, endReads, noteChange } from './reads';
import {
  endSession,
  inSession,
  isHere,
  keyOf,
  markDeleted,
  messageHistory,
  openKey,
  originHere,
  resetStore,
  setMessagesStore,
  tell,
  wasDeleted,
} from './state';

export const TYPING_BANNER_MS = 2500;
/** Said when a reaction the service refused was taken back. */
export const TEXT_REACTION_FAILED = 'لم يُحفظ تفاعلك';

let typingTimer: ReturnType<typeof setTimeout> | null = null;
/** The socket has been open in this session: its next opening is a reconnect. */
let socketWasOpen = false;

/** Hides the typing line now, with its timer. */
export function cancelTypingIndicator(): void {
  if (typingTimer) clearTimeout(typingTimer);
  typingTimer = null;
  setMessagesStore('typingBanner', '');
}

/** Sign-out: everything, the composers and unsent rows of every conversation included. */
export function resetMessagesStore(): void {
  cancelTypingIndicator();
  endReads();
  resetComposers();
  resetOutbox();
  endSession();
  socketWasOpen = false;
  batch(() => {
    messageHistory.reset([]);
    resetStore();
  });
}

/** The socket opened: after a reconnect, what it missed while away is read back. */
export function socketOpened(): void {
  const again = socketWasOpen;
  socketWasOpen = true;
  if (!again) return;
  catchUp();
}

/** A change the socket brought: to the held message, and to the copy of a page on its way. */
function change(id: string, fn: (m: Message) => Message): void {
  noteChange(id, fn);
  messageHistory.replace(id, fn);
}

function setReactions(messageId: string, reactions: Record<string, string[]>): void {
  change(messageId, (m) => ({ ...m, reactions }));
}

/** The user's reaction with this emoji added (true) or taken out (false), on the map as it is now. */
function withMine(messageId: string, emoji: string, me: string, on: boolean): Record<string, string[]> | null {
  const msg = messageHistory.current().get(messageId);
  if (!msg) return null;
  const map = cleanReactions(msg.reactions);
  const list = (map[emoji] ?? []).filter((x) => x !== me);
  const next = on ? [...list, me] : list;
  if (next.length) map[emoji] = next;
  else delete map[emoji];
  return map;
}

/** Toggles the user's reaction at once; a refusal takes it back and says so. */
export async function toggleReaction(messageId: string, emoji: string): Promise<void> {
  const me = userStore.currentUser;
  const msg = messageHistory.current().get(messageId);
  if (!me?.id || !msg || unsentRow(messageId)) return;
  const had = cleanReactions(msg.reactions)[emoji]?.includes(me.id) ?? false;
  setReactions(messageId, withMine(messageId, emoji, me.id, !had)!);
  const from = originHere();
  const c = from.conversation;
  if (!c) return;
  try {
    const answer: unknown =
      c.kind === 'channel'
        ? had
          ? await chatEndpoints.removeReaction(c.id, messageId, emoji)
          : await chatEndpoints.addReaction(c.id, messageId, emoji)
        : had
          ? await chatEndpoints.removeDmReaction(c.id, messageId, emoji)
          : await chatEndpoints.addDmReaction(c.id, messageId, emoji);
    if (!isHere(from)) return;
    const value = answer && typeof answer === 'object' && 'reactions' in answer ? (answer as { reactions: unknown }).reactions : answer;
    if (value && typeof value === 'object' && !Array.isArray(value)) setReactions(messageId, cleanReactions(value));
  } catch (err) {
    if (!isHere(from)) return;
    const back = withMine(messageId, emoji, me.id, had);
    if (back) setReactions(messageId, back);
    tell(from, new Error(`${TEXT_REACTION_FAILED}: ${errorText(err)}`));
  }
}

export function openLightbox(url: string): void {
  setMessagesStore('lightboxImageUrl', url);
}

export function closeLightbox(): void {
  setMessagesStore('lightboxImageUrl', null);
}

export function sendTypingStart(): void {
  const c = openConversation();
  if (c?.kind !== 'channel') return;
  apiClient.sendWebSocketEvent({ type: 'client.typing_start', payload: { channelId: c.id, ts: new Date().toISOString() } });
}

/** A message of a conversation is gone: from the list when it is open, and from replies to it. */
function forget(key: string, messageId: string): void {
  markDeleted(key, messageId);
  composerReplyDeleted(key, messageId);
  replyTargetDeleted(key, messageId);
  if (key === openKey()) messageHistory.remove(messageId);
}

/** Deletes a message of the open conversation; a row not sent is discarded instead (not while it is sending). */
export async function deleteMessage(messageId: string): Promise<void> {
  if (unsentRow(messageId)) {
    discardUnsent(messageId);
    return;
  }
  const from = originHere();
  const c = from.conversation;
  if (!c) return;
  try {
    if (c.kind === 'channel') await chatEndpoints.deleteChannelMessage(c.id, messageId);
    else await chatEndpoints.deleteDmMessage(c.id, messageId);
    if (inSession(from)) forget(from.key, messageId);
  } catch (err) {
    // Said only where it was asked: not to the next account, nor in another conversation.
    tell(from, err);
  }
}

/** Appends a message of the open channel; the unread mark of other channels is the community's. */
export function applyMessageCreated(message: Message): void {
  if (!message.channelId) return;
  const key = keyOf({ kind: 'channel', id: message.channelId });
  settleSent(key, [message]);
  if (key === openKey()) receive(message);
}

export function applyDmMessageCreated(threadId: string, message: Message): void {
  const key = keyOf({ kind: 'dm', id: threadId });
  settleSent(key, [message]);
  if (key === openKey()) receive(message);
}

/** A message of the open conversation: a late copy of one deleted here never comes back. */
function receive(message: Message): void {
  if (!wasDeleted(openKey(), message.id)) messageHistory.receive(message);
}

export function applyMessageUpdated(message: Message): void {
  change(message.id, () => message);
}

export function applyMessageDeleted(messageId: string): void {
  forget(openKey(), messageId);
}

export function applyReactionsUpdated(messageId: string, reactions: unknown): void {
  setReactions(messageId, cleanReactions(reactions));
}

export function showTypingIndicator(channelId: string, userId: string, displayName: string): void {
  // Only the open channel's typers: the channel opened last stays set while a thread is open.
  if (openKey() !== keyOf({ kind: 'channel', id: channelId })) return;
  if (userStore.currentUser && userStore.currentUser.id === userId) return;
  setMessagesStore('typingBanner', `${displayName} ...`);
  // The line stays for the last typer's full time: an earlier typer's timer must not clear it.
  if (typingTimer) clearTimeout(typingTimer);
  typingTimer = setTimeout(() => {
    typingTimer = null;
    setMessagesStore('typingBanner', '');
  }, TYPING_BANNER_MS);
}

/** Opening a conversation is navigation: it lives with the community feature. */
export { selectDmThread, selectTextChannel } from '../community/nav';
