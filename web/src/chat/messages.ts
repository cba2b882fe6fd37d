// The open conversation's history: opening it, its pages, what the socket brings, the catch-up
// after a reconnect, and the actions on held messages (reactions, deletion), with the typing line.
import { batch } from 'solid-js';
import type { Message, MessagePage } from '@shared/records';
import { navStore, setNavStore } from '../community/nav';
import { communityEndpoints } from '../community/api';
import { errorText } from '../core/native';
import { userStore } from '../core/stores/user';
import { apiClient } from '../core/api';
import { chatEndpoints } from './api';
import { cleanReactions } from './text';
import { readMessages } from './incoming';
import { composerReplyDeleted, resetComposers, switchComposer } from './composer';
import { discardUnsent, replyTargetDeleted, resetOutbox, rowsOf, settleSent, unsentRow } from './outbox';
import { mergeNewest } from './merge';
import {
  appendAll,
  conversation,
  currentSession,
  endSession,
  isHere,
  keyOf,
  markDeleted,
  messageHistory,
  messagesStore,
  notDeleted,
  openKey,
  originHere,
  reportError,
  resetStore,
  setMessagesStore,
  setOpenKey,
  wasDeleted,
} from './state';

export const TYPING_BANNER_MS = 2500;
/** Said when a reaction the service refused was taken back. */
export const TEXT_REACTION_FAILED = 'لم يُحفظ تفاعلك';

let selection = 0;
let typingTimer: ReturnType<typeof setTimeout> | null = null;
/** Pages of the open conversation on their way (first, older, catch-up). */
let loads = 0;
/**
 * Changes the socket brought while a page was on its way, by message id, in order: the page may
 * hold an older copy of those messages, so they are applied to it again.
 */
let changesDuringLoad = new Map<string, Array<(m: Message) => Message>>();
/** The socket came back while the first page was on its way: a catch-up follows it. */
let catchUpAfterFirst = false;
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
  resetComposers();
  resetOutbox();
  endSession();
  selection++;
  loads = 0;
  changesDuringLoad = new Map();
  catchUpAfterFirst = false;
  socketWasOpen = false;
  batch(() => {
    messageHistory.reset([]);
    resetStore();
  });
}

/**
 * Another conversation was opened (or none): the composer of the one left is kept for it, the list
 * and cursor are cleared, and the newest messages of the new one are asked for.
 */
export function conversationChanged(): void {
  const next = conversation();
  const key = keyOf(next);
  const token = ++selection;
  loads = 0;
  changesDuringLoad = new Map();
  catchUpAfterFirst = false;
  cancelTypingIndicator();
  batch(() => {
    switchComposer(openKey(), key);
    setOpenKey(key);
    // The rows not sent from here wait in the list from the start; the page goes in front of them.
    messageHistory.reset(rowsOf(key));
    setMessagesStore({
      nextCursorCreatedAt: null,
      nextCursorId: null,
      hasMoreMessages: false,
      isLoading: !!next,
      isLoadingOlder: false,
      chatError: '',
    });
  });
  if (next) void loadFirst(next, token);
}

/** A page's messages, oldest first; malformed entries are left out. */
function pageMessages(page: Pick<MessagePage, 'messages'> | null | undefined): Message[] {
  return readMessages(page?.messages).reverse();
}

function newestPage(c: { kind: 'channel' | 'dm'; id: string }): Promise<MessagePage | { messages: Message[] }> {
  return c.kind === 'channel' ? chatEndpoints.listChannelMessages(c.id, null, null, 50) : chatEndpoints.listDMMessages(c.id);
}

/**
 * Reads a page of the open conversation: the page's messages as the socket left them (changes that
 * came while it was on its way applied again, deleted ones and settled sends out), or null when the
 * conversation changed meanwhile.
 */
async function readPage<P extends { messages?: unknown }>(ask: () => Promise<P>, token: number): Promise<{ page: P; list: Message[] } | null> {
  loads++;
  try {
    const page = await ask();
    if (token !== selection) return null;
    const list = notDeleted(pageMessages(page as Pick<MessagePage, 'messages'>)).map((m) => {
      let out = m;
      for (const change of changesDuringLoad.get(m.id) ?? []) out = change(out);
      return out;
    });
    settleSent(openKey(), list);
    return { page, list };
  } finally {
    if (token === selection && --loads === 0) changesDuringLoad = new Map();
  }
}

async function loadFirst(c: { kind: 'channel' | 'dm'; id: string }, token: number): Promise<void> {
  try {
    const got = await readPage(() => newestPage(c), token);
    if (!got) return;
    const page = got.page as MessagePage;
    batch(() => {
      // What the list took while the page was on its way (messages, send answers, rows not sent) follows it.
      const since = messageHistory.current().toArray();
      messageHistory.reset(got.list);
      appendAll(since);
      setMessagesStore({
        ...(c.kind === 'channel'
          ? { nextCursorCreatedAt: page.nextCursorCreatedAt ?? null, nextCursorId: page.nextCursorId ?? null, hasMoreMessages: !!page.hasMore }
          : { hasMoreMessages: false }),
        isLoading: false,
      });
    });
    if (c.kind === 'channel') {
      setNavStore(
        'channels',
        navStore.channels.map((x) => (x.id === c.id ? { ...x, hasUnread: false } : x)),
      );
      const newest = got.list.at(-1);
      if (newest) chatEndpoints.markChannelRead(c.id, newest.id).catch(() => {});
    }
  } catch (err) {
    if (token !== selection) return;
    setMessagesStore('isLoading', false);
    reportError(err);
  }
  if (token === selection && catchUpAfterFirst) {
    catchUpAfterFirst = false;
    void catchUp();
  }
}

/** Puts the next older page in front; one request at a time, dropped when the conversation changed. */
export async function loadOlderMessages(): Promise<void> {
  const channelId = navStore.activeTextChannelId;
  const at = messagesStore.nextCursorCreatedAt;
  const id = messagesStore.nextCursorId;
  if (navStore.navMode !== 'server' || !channelId || !at || !id || messagesStore.isLoadingOlder) return;
  const token = selection;
  setMessagesStore('isLoadingOlder', true);
  try {
    const got = await readPage(() => chatEndpoints.listChannelMessages(channelId, at, id, 50), token);
    if (!got) return;
    batch(() => {
      messageHistory.prepend(got.list);
      setMessagesStore({
        nextCursorCreatedAt: got.page.nextCursorCreatedAt ?? null,
        nextCursorId: got.page.nextCursorId ?? null,
        hasMoreMessages: !!got.page.hasMore,
      });
    });
  } catch (err) {
    if (token === selection) reportError(err);
  } finally {
    if (token === selection) setMessagesStore('isLoadingOlder', false);
  }
}

/** The socket is ready: after a reconnect, what it missed while away is read back (community reads the thread list). */
export function socketOpened(): void {
  const again = socketWasOpen;
  socketWasOpen = true;
  if (!again) return;
  void catchUp();
  void markUnreadOfGap();
}

/** Channels of the open server that the service reports unread (a message of the gap) are marked. */
async function markUnreadOfGap(): Promise<void> {
  const serverId = navStore.activeServerId;
  const mine = currentSession();
  if (!serverId) return;
  let listed: unknown;
  try {
    listed = await communityEndpoints.listChannels(serverId);
  } catch {
    return;
  }
  if (mine !== currentSession() || navStore.activeServerId !== serverId || !Array.isArray(listed)) return;
  const open = navStore.navMode === 'server' ? navStore.activeTextChannelId : null;
  const unread = new Set(listed.filter((c) => c && c.hasUnread === true && typeof c.id === 'string' && c.id !== open).map((c) => c.id as string));
  if (!navStore.channels.some((c) => unread.has(c.id) && !c.hasUnread)) return;
  setNavStore(
    'channels',
    navStore.channels.map((c) => (unread.has(c.id) && !c.hasUnread ? { ...c, hasUnread: true } : c)),
  );
}

/**
 * Reads back what the socket missed: the open conversation's newest page merged with what is held,
 * the gap's messages put in, in order, held ones replaced by the page's copy (edits and reactions
 * of the gap), held ones the page no longer has taken out (deleted in the gap).
 */
export async function catchUp(): Promise<void> {
  const c = conversation();
  if (!c) return;
  if (messagesStore.isLoading) {
    catchUpAfterFirst = true;
    return;
  }
  const token = selection;
  const before = new Set(
    messageHistory
      .current()
      .toArray()
      .map((m) => m.id),
  );
  try {
    const got = await readPage(() => newestPage(c), token);
    if (!got) return;
    const page = got.page as MessagePage;
    const isRow = (m: Message) => !!unsentRow(m.id);
    const merged = mergeNewest(messageHistory.current().toArray(), before, got.list, isRow);
    batch(() => {
      if (merged.whole) {
        messageHistory.reset(merged.list);
        if (c.kind === 'channel')
          setMessagesStore({ nextCursorCreatedAt: page.nextCursorCreatedAt ?? null, nextCursorId: page.nextCursorId ?? null, hasMoreMessages: !!page.hasMore });
      } else messageHistory.replaceFrom(merged.from, merged.list);
    });
  } catch (err) {
    // The socket is back; the next reconnect or opening reads again.
    console.warn('catch-up after reconnect failed:', err);
  }
}

/** Records a change the socket brought while a page is on its way, and applies it to the held message. */
function change(id: string, fn: (m: Message) => Message): void {
  if (loads > 0) {
    const list = changesDuringLoad.get(id) ?? [];
    list.push(fn);
    changesDuringLoad.set(id, list);
  }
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
    reportError(new Error(`${TEXT_REACTION_FAILED}: ${errorText(err)}`));
  }
}

export function openLightbox(url: string): void {
  setMessagesStore('lightboxImageUrl', url);
}

export function closeLightbox(): void {
  setMessagesStore('lightboxImageUrl', null);
}

export function sendTypingStart(): void {
  if (navStore.navMode !== 'server' || !navStore.activeTextChannelId) return;
  apiClient.sendWebSocketEvent({ type: 'client.typing_start', payload: { channelId: navStore.activeTextChannelId, ts: new Date().toISOString() } });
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
    if (from.session === originHere().session) forget(from.key, messageId);
  } catch (err) {
    // Said only where it was asked: not to the next account, nor in another conversation.
    if (isHere(from)) reportError(err);
  }
}

/** Appends a message of the open channel; the unread mark of other channels is the community's. */
export function applyMessageCreated(message: Message): void {
  if (message.channelId) settleSent(keyOf({ kind: 'channel', id: message.channelId }), [message]);
  if (navStore.navMode === 'server' && message.channelId === navStore.activeTextChannelId) receive(message);
}

export function applyDmMessageCreated(threadId: string, message: Message): void {
  settleSent(keyOf({ kind: 'dm', id: threadId }), [message]);
  if (navStore.navMode === 'dms' && navStore.activeDmThreadId === threadId) receive(message);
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
  // The channel opened last stays set while a thread is open: its typers are not the thread's.
  if (navStore.navMode !== 'server' || channelId !== navStore.activeTextChannelId) return;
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
