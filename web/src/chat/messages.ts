// The open conversation's messages and the composer, with the chat actions.
import { batch } from 'solid-js';
import { createStore } from 'solid-js/store';
import type { Attachment, Message, MessagePage } from '@shared/records';
import { ApiError, apiClient } from '../core/api';
import { navStore, setNavStore } from '../community/nav';
import { setUiStore } from '../core/stores/ui';
import { userStore } from '../core/stores/user';
import { chatEndpoints } from './api';
import { createHistory } from './history';
import { cleanReactions } from './text';
import { inlineMedia } from './inline-media';
import { conversationTitle, inSentence } from './title';
import { readMessages } from './incoming';
import { errorText } from '../core/native';
import { TEXT_BAD_REPLY } from '../community/report';

export const TYPING_BANNER_MS = 2500;
/** Files kept inline (as data URLs) when the service cannot be reached are capped at this size. */
export const INLINE_FALLBACK_MAX_BYTES = 2 * 1024 * 1024;
/**
 * Incoming messages go into the list at once when they come one at a time. While they come faster,
 * the list takes them in at most once per this many milliseconds, as one change: each change costs
 * the page a new layout and paint, however few rows it brings.
 */
export const INCOMING_GAP_MS = 32;
/** The gap while at least INCOMING_BURST_COUNT messages came within it: a fast stream. */
export const INCOMING_BURST_GAP_MS = 200;
export const INCOMING_BURST_COUNT = 8;
export const TEXT_NOT_SENT = 'لم تُرسل';
export const TEXT_TOO_LARGE_INLINE = 'تعذّر الوصول إلى الخدمة، والملف أكبر من أن يُرفق دون رفعه.';
export const TEXT_NOT_MEDIA_INLINE = 'تعذّر الوصول إلى الخدمة، ولا يُرفق دون رفعه إلا الصور والتسجيلات الصوتية.';
export const TEXT_NO_CONVERSATION = 'افتح قناة أو محادثة أولاً.';
/** Said in the open conversation when a send of another one failed there; its row waits there. */
export const TEXT_NOT_SENT_IN = 'لم تُرسل رسالتك في';

export interface Unsent {
  kind: 'channel' | 'dm';
  targetId: string;
  content: string;
  replyToId: string | null;
  attachments: Attachment[];
  /** Why the last attempt failed, as the service or the network said. */
  reason?: string;
  /** A retry is on its way: no second one starts. */
  sending?: boolean;
}

/** Where an action began: the session and the conversation (null for none). */
export interface Origin {
  session: number;
  conversation: { kind: 'channel' | 'dm'; id: string } | null;
  key: string;
}

function initial() {
  return {
    nextCursorCreatedAt: null as string | null,
    nextCursorId: null as string | null,
    hasMoreMessages: false,
    /** The open conversation's first page has not arrived yet. */
    isLoading: false,
    isLoadingOlder: false,
    draftMessage: '',
    typingBanner: '',
    replyingToMessage: null as Message | null,
    pendingAttachments: [] as Attachment[],
    isUploading: false,
    lightboxImageUrl: null as string | null,
    /** The last failure of a chat action, shown in the chat. */
    chatError: '',
    /** The open conversation's local rows of sends that failed, by their local id, with what retrying sends. */
    unsent: {} as Record<string, Unsent>,
  };
}

const [state, setMessagesStore] = createStore(initial());
export { state as messagesStore, setMessagesStore };

/**
 * The open conversation's messages, oldest first (see history.ts): held outside the store, so
 * that an older page costs its own rows only. `messageHistory.list()` tracks their changes.
 */
export const messageHistory = createHistory();
const held = messageHistory.held;

type Composer = Pick<ReturnType<typeof initial>, 'draftMessage' | 'replyingToMessage' | 'pendingAttachments'>;
/** The composer of every conversation left with something in it, by conversation key. */
const composers = new Map<string, Composer>();
/** The open conversation's key: its composer is the store's, its messages are the history's. */
let composerKey = '';
let selection = 0;
/** Counts sessions: what began in an earlier one never reaches this one. */
let session = 0;
/** Rows of sends that failed, by conversation key and local id, kept until sent or dropped. */
const outboxes = new Map<string, Map<string, { row: Message; u: Unsent }>>();
/** Ids of messages deleted, by conversation key: a late answer or page never brings them back. */
const deleted = new Map<string, Set<string>>();
let typingTimer: ReturnType<typeof setTimeout> | null = null;
let work: Promise<unknown> = Promise.resolve();

/** The open conversation: a DM thread in DM mode, else the open text channel. */
export function conversation(): { kind: 'channel' | 'dm'; id: string } | null {
  if (navStore.navMode === 'dms') return navStore.activeDmThreadId ? { kind: 'dm', id: navStore.activeDmThreadId } : null;
  return navStore.activeTextChannelId ? { kind: 'channel', id: navStore.activeTextChannelId } : null;
}

function keyOf(c: ReturnType<typeof conversation>): string {
  return c ? `${c.kind}:${c.id}` : '';
}

/** The session and conversation an action starts in (the open one, whose composer the store holds). */
export function originHere(): Origin {
  return { session, conversation: conversation(), key: composerKey };
}

function outboxOf(key: string): Map<string, { row: Message; u: Unsent }> {
  let box = outboxes.get(key);
  if (!box) outboxes.set(key, (box = new Map()));
  return box;
}

function unsentRecord(key: string): Record<string, Unsent> {
  const out: Record<string, Unsent> = {};
  for (const [id, e] of outboxes.get(key) ?? []) out[id] = e.u;
  return out;
}

function markDeleted(key: string, id: string): void {
  let set = deleted.get(key);
  if (!set) deleted.set(key, (set = new Set()));
  set.add(id);
}

/** The messages of a list not deleted in the open conversation. */
function notDeleted(messages: readonly Message[]): readonly Message[] {
  const gone = deleted.get(composerKey);
  return gone ? messages.filter((m) => !gone.has(m.id)) : messages;
}

export function reportError(err: unknown): void {
  const text = err instanceof Error ? err.message : String(err);
  setMessagesStore('chatError', text);
  setUiStore('errorMessage', text);
}

export function clearChatError(): void {
  setMessagesStore('chatError', '');
}

/** Hides the typing line now, with its timer. */
export function cancelTypingIndicator(): void {
  if (typingTimer) clearTimeout(typingTimer);
  typingTimer = null;
  setMessagesStore('typingBanner', '');
}

/** Sign-out: everything, the composers of every conversation included. */
export function resetMessagesStore(): void {
  dropIncoming();
  cancelTypingIndicator();
  composers.clear();
  outboxes.clear();
  deleted.clear();
  composerKey = '';
  selection++;
  session++;
  batch(() => {
    messageHistory.reset([]);
    setMessagesStore(initial());
  });
}

/**
 * Another conversation was opened (or none): the composer of the one left is kept for it, the list
 * and cursor are cleared, and the newest messages of the new one are asked for.
 */
export function conversationChanged(): void {
  const next = conversation();
  const key = keyOf(next);
  if (key !== composerKey) {
    if (composerKey) {
      const c = { draftMessage: state.draftMessage, replyingToMessage: state.replyingToMessage, pendingAttachments: state.pendingAttachments };
      if (c.draftMessage || c.replyingToMessage || c.pendingAttachments.length) composers.set(composerKey, c);
      else composers.delete(composerKey);
    }
    const restored = composers.get(key);
    setMessagesStore({
      draftMessage: restored?.draftMessage ?? '',
      replyingToMessage: restored?.replyingToMessage ?? null,
      pendingAttachments: restored?.pendingAttachments ?? [],
    });
    composerKey = key;
  }
  const token = ++selection;
  dropIncoming();
  cancelTypingIndicator();
  batch(() => {
    // The rows not sent from here wait in the list from the start; the page goes in front of them.
    messageHistory.reset([...(outboxes.get(key)?.values() ?? [])].map((e) => e.row));
    setMessagesStore({
      nextCursorCreatedAt: null,
      nextCursorId: null,
      hasMoreMessages: false,
      isLoading: !!next,
      isLoadingOlder: false,
      chatError: '',
      unsent: unsentRecord(key),
    });
  });
  if (next?.kind === 'channel') void loadChannel(next.id, token);
  else if (next?.kind === 'dm') void loadThread(next.id, token);
}

async function loadChannel(channelId: string, token: number): Promise<void> {
  try {
    const page = await chatEndpoints.listChannelMessages(channelId, null, null, 50);
    if (token !== selection) return;
    const list = pageMessages(page);
    batch(() => {
      takeFirstPage(list);
      setMessagesStore({
        nextCursorCreatedAt: page.nextCursorCreatedAt ?? null,
        nextCursorId: page.nextCursorId ?? null,
        hasMoreMessages: !!page.hasMore,
        isLoading: false,
      });
    });
    setNavStore(
      'channels',
      navStore.channels.map((c) => (c.id === channelId ? { ...c, hasUnread: false } : c)),
    );
    const newest = list.at(-1);
    if (newest) chatEndpoints.markChannelRead(channelId, newest.id).catch(() => {});
  } catch (err) {
    if (token !== selection) return;
    setMessagesStore('isLoading', false);
    reportError(err);
  }
}

async function loadThread(threadId: string, token: number): Promise<void> {
  try {
    const answer = await chatEndpoints.listDMMessages(threadId);
    if (token !== selection) return;
    batch(() => {
      takeFirstPage(pageMessages(answer));
      setMessagesStore({ hasMoreMessages: false, isLoading: false });
    });
  } catch (err) {
    if (token !== selection) return;
    setMessagesStore('isLoading', false);
    reportError(err);
  }
}

/**
 * The first page of the open conversation in place of the list, followed by what the list took
 * while it loaded (messages that came, send answers, rows not sent) and the page does not hold.
 */
function takeFirstPage(page: Message[]): void {
  flushIncoming();
  const since = held.toArray();
  messageHistory.reset(notDeleted(page));
  messageHistory.append(since);
}

/** A page's messages, oldest first; malformed entries are left out. */
function pageMessages(page: Pick<MessagePage, 'messages'> | null | undefined): Message[] {
  return readMessages(page?.messages).reverse();
}

/** Puts the next older page in front; one request at a time, dropped when the conversation changed. */
export async function loadOlderMessages(): Promise<void> {
  flushIncoming();
  const channelId = navStore.activeTextChannelId;
  const at = state.nextCursorCreatedAt;
  const id = state.nextCursorId;
  if (navStore.navMode !== 'server' || !channelId || !at || !id || state.isLoadingOlder) return;
  const token = selection;
  setMessagesStore('isLoadingOlder', true);
  try {
    const page = await chatEndpoints.listChannelMessages(channelId, at, id, 50);
    if (token !== selection) return;
    batch(() => {
      messageHistory.prepend(notDeleted(pageMessages(page)));
      setMessagesStore({
        nextCursorCreatedAt: page.nextCursorCreatedAt ?? null,
        nextCursorId: page.nextCursorId ?? null,
        hasMoreMessages: !!page.hasMore,
      });
    });
  } catch (err) {
    if (token === selection) reportError(err);
  } finally {
    if (token === selection) setMessagesStore('isLoadingOlder', false);
  }
}

/** Puts messages not held yet at the end, in their order, as one change of the list. */
function appendAll(messages: readonly Message[]): void {
  messageHistory.append(notDeleted(messages));
}

// Incoming messages of the open conversation not in the list yet, when the list last took some,
// and when the latest few arrived.
let incoming: Message[] = [];
let incomingTimer: ReturnType<typeof setTimeout> | null = null;
let lastTaken = -Infinity;
let arrivals: number[] = [];

function dropIncoming(): void {
  if (incomingTimer) clearTimeout(incomingTimer);
  incomingTimer = null;
  incoming = [];
  lastTaken = -Infinity;
  arrivals = [];
}

/** Puts the incoming messages waiting into the list now (every other change of the list does first). */
export function flushIncoming(): void {
  if (incomingTimer) clearTimeout(incomingTimer);
  incomingTimer = null;
  if (!incoming.length) return;
  const batchOf = incoming;
  incoming = [];
  lastTaken = Date.now();
  appendAll(batchOf);
}

function receive(message: Message): void {
  const now = Date.now();
  incoming.push(message);
  arrivals.push(now);
  if (arrivals.length > INCOMING_BURST_COUNT) arrivals.shift();
  if (incomingTimer) return;
  const fast = arrivals.length === INCOMING_BURST_COUNT && now - arrivals[0] < INCOMING_BURST_GAP_MS;
  const wait = lastTaken + (fast ? INCOMING_BURST_GAP_MS : INCOMING_GAP_MS) - now;
  if (wait <= 0) flushIncoming();
  else incomingTimer = setTimeout(flushIncoming, wait);
}

function appendUnique(message: Message): void {
  flushIncoming();
  appendAll([message]);
}

function localMessage(kind: 'channel' | 'dm', targetId: string, content: string, replyToId: string | null, attachments: Attachment[]): Message {
  const me = userStore.currentUser;
  const now = Date.now();
  return {
    id: `${kind === 'channel' ? 'local-msg-' : 'dm-msg-'}${now}-${Math.random().toString(36).slice(2, 7)}`,
    channelId: targetId,
    authorId: me?.id || 'me',
    authorUsername: me?.username || 'me',
    authorDisplayName: me?.displayName || 'أنا',
    authorAvatarColor: me?.avatarColor || 'var(--color-accent)',
    content,
    replyToId,
    ...(attachments.length ? { attachments } : {}),
    editedAt: null,
    createdAt: new Date(now).toISOString(),
  };
}

async function deliver(u: Unsent): Promise<Message> {
  const answer =
    u.kind === 'channel'
      ? await chatEndpoints.sendChannelMessage(u.targetId, u.content, u.replyToId, u.attachments)
      : await chatEndpoints.sendDMMessage(u.targetId, u.content, u.replyToId, u.attachments);
  if (!answer || typeof answer.id !== 'string') throw new Error(TEXT_BAD_REPLY);
  return answer;
}

/** A conversation as its header names it: "#" and the channel, or "@" and the thread's peer. */
function placeOf(u: Unsent): string {
  return inSentence(conversationTitle(u.kind, u.targetId));
}

/** Puts a row not sent into its conversation's outbox, and into the list while that one is open. */
function keepUnsent(key: string, row: Message, u: Unsent): void {
  outboxOf(key).set(row.id, { row, u });
  if (key !== composerKey) return;
  setMessagesStore({ unsent: { ...state.unsent, [row.id]: u } });
  appendUnique(row);
}

function updateUnsent(key: string, localId: string, u: Unsent): void {
  const e = outboxes.get(key)?.get(localId);
  if (!e) return;
  e.u = u;
  if (key === composerKey) setMessagesStore({ unsent: { ...state.unsent, [localId]: u } });
}

function dropUnsent(key: string, localId: string): void {
  outboxes.get(key)?.delete(localId);
  if (key !== composerKey) return;
  messageHistory.remove(localId);
  setMessagesStore({ unsent: without(state.unsent, localId) });
}

/**
 * Sends the draft with the reply target and the pending attachments, after any upload in progress,
 * in the conversation it was asked in: a switch while an upload finishes sends that one's draft there.
 */
export async function sendMessage(from: Origin = originHere()): Promise<void> {
  await work;
  if (from.session !== session) return;
  const live = from.key === composerKey;
  const composer: Composer | undefined = live ? state : composers.get(from.key);
  if (!composer) return;
  const content = composer.draftMessage.trim();
  const attachments = [...composer.pendingAttachments];
  if (!content && attachments.length === 0) return;
  const c = from.conversation;
  if (!c) {
    reportError(new Error(TEXT_NO_CONVERSATION));
    return;
  }
  const u: Unsent = { kind: c.kind, targetId: c.id, content, replyToId: composer.replyingToMessage?.id ?? null, attachments };
  if (live) setMessagesStore({ draftMessage: '', replyingToMessage: null, pendingAttachments: [], chatError: '' });
  else composers.delete(from.key);
  try {
    const m = await deliver(u);
    if (from.session === session && from.key === composerKey) appendUnique(m);
  } catch (err) {
    if (from.session !== session) return;
    const reason = errorText(err);
    keepUnsent(from.key, localMessage(u.kind, u.targetId, u.content, u.replyToId, u.attachments), { ...u, reason });
    if (from.key !== composerKey) reportError(new Error(`${TEXT_NOT_SENT_IN} ${placeOf(u)}: ${reason}`));
  }
}

function without<T>(record: Record<string, T>, key: string): Record<string, T> {
  const out = { ...record };
  delete out[key];
  return out;
}

/**
 * Sends a row that was not sent again, one attempt at a time; on success the row becomes the
 * delivered message. The answer changes only the conversation and session the row belongs to.
 */
export async function retrySend(localId: string): Promise<void> {
  flushIncoming();
  const key = composerKey;
  const mine = session;
  const e = outboxes.get(key)?.get(localId);
  if (!e || e.u.sending) return;
  const u = e.u;
  updateUnsent(key, localId, { ...u, sending: true });
  try {
    const m = await deliver(u);
    if (mine !== session) return;
    flushIncoming();
    batch(() => {
      dropUnsent(key, localId);
      if (key === composerKey) appendUnique(m);
    });
  } catch (err) {
    if (mine !== session) return;
    updateUnsent(key, localId, { ...u, sending: false, reason: errorText(err) });
    if (key === composerKey) reportError(err);
  }
}

/** Drops a row that was not sent; its text goes back to an empty composer. */
export function discardUnsent(localId: string): void {
  flushIncoming();
  const e = outboxes.get(composerKey)?.get(localId);
  if (!e) return;
  batch(() => dropUnsent(composerKey, localId));
  if (!state.draftMessage) setMessagesStore('draftMessage', e.u.content);
}

export function startReply(message: Message): void {
  // Set whole: a path set onto the last reply target would merge this message into that one.
  setMessagesStore({ replyingToMessage: message });
}

export function cancelReply(): void {
  setMessagesStore('replyingToMessage', null);
}

export async function toggleReaction(messageId: string, emoji: string): Promise<void> {
  flushIncoming();
  const me = userStore.currentUser;
  const msg = held.get(messageId);
  if (!me?.id || !msg || state.unsent[messageId]) return;
  const map = cleanReactions(msg.reactions);
  const list = map[emoji] ?? [];
  const had = list.includes(me.id);
  const next = had ? list.filter((x) => x !== me.id) : [...list, me.id];
  if (next.length) map[emoji] = next;
  else delete map[emoji];
  setReactions(messageId, map);
  const c = conversation();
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
    const value = answer && typeof answer === 'object' && 'reactions' in answer ? (answer as { reactions: unknown }).reactions : answer;
    if (value && typeof value === 'object' && !Array.isArray(value)) setReactions(messageId, cleanReactions(value));
  } catch {
    // the local change stays
  }
}

function setReactions(messageId: string, reactions: Record<string, string[]>): void {
  flushIncoming();
  messageHistory.replace(messageId, (m) => ({ ...m, reactions }));
}

function unreachable(err: unknown): boolean {
  return !(err instanceof ApiError) || err.status === 0;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsDataURL(file);
  });
}

/** Whether the file went into a composer. */
async function attachOne(file: Blob & { name?: string }, from: Origin): Promise<boolean> {
  const c = from.conversation;
  const key = from.key;
  // The attachment goes to the composer of the conversation it was added in, and of its session only.
  const add = (a: Attachment): boolean => {
    if (from.session !== session) return false;
    if (key === composerKey) setMessagesStore('pendingAttachments', [...state.pendingAttachments, a]);
    else {
      const saved = composers.get(key) ?? { draftMessage: '', replyingToMessage: null, pendingAttachments: [] };
      composers.set(key, { ...saved, pendingAttachments: [...saved.pendingAttachments, a] });
    }
    return true;
  };
  const report = (err: unknown): false => {
    if (from.session === session) reportError(err);
    return false;
  };
  if (c && apiClient.hasSavedSession()) {
    try {
      const a = c.kind === 'channel' ? await chatEndpoints.uploadAttachment(c.id, file) : await chatEndpoints.uploadDmAttachment(c.id, file);
      return add(a);
    } catch (err) {
      if (!unreachable(err)) return report(err);
      console.warn('Upload attachment network failed, using local fallback preview:', err);
    }
  }
  // Kept inline, a file travels as a data URL that the app can only show as a picture or play as
  // a sound: any other file could be neither opened nor saved by anyone, the sender included.
  try {
    const media = await inlineMedia(file);
    if (!media) return report(new Error(TEXT_NOT_MEDIA_INLINE));
    if (file.size > INLINE_FALLBACK_MAX_BYTES) return report(new Error(TEXT_TOO_LARGE_INLINE));
    const now = Date.now();
    const url = await readAsDataUrl(media);
    return add({
      id: `att-${now}-${Math.random().toString(36).slice(2, 7)}`,
      url,
      fileName: file.name || `image-${now}.png`,
      contentType: media.type,
      size: file.size,
    });
  } catch (err) {
    return report(err);
  }
}

async function attachAfter(before: Promise<unknown>, file: Blob & { name?: string }, from: Origin): Promise<boolean> {
  await before;
  setMessagesStore('isUploading', true);
  try {
    return await attachOne(file, from);
  } finally {
    setMessagesStore('isUploading', false);
  }
}

/**
 * Adds a file to the pending attachments of the conversation it was added in (uploaded when
 * possible), after the files before it; resolves when it is in (true) or refused (false).
 */
export function attachFile(file: Blob & { name?: string }, from: Origin = originHere()): Promise<boolean> {
  const run = attachAfter(work, file, from);
  work = run.catch(() => {});
  return run;
}

export function removePendingAttachment(index: number): void {
  setMessagesStore(
    'pendingAttachments',
    state.pendingAttachments.filter((_, i) => i !== index),
  );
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

export async function deleteMessage(messageId: string): Promise<void> {
  if (state.unsent[messageId]) {
    discardUnsent(messageId);
    return;
  }
  const c = conversation();
  if (!c) return;
  const key = composerKey;
  try {
    if (c.kind === 'channel') await chatEndpoints.deleteChannelMessage(c.id, messageId);
    else await chatEndpoints.deleteDmMessage(c.id, messageId);
    markDeleted(key, messageId);
    if (key !== composerKey) return;
    flushIncoming();
    messageHistory.remove(messageId);
  } catch (err) {
    reportError(err);
  }
}

/** Appends a message of the open channel; the unread mark of other channels is the community's. */
export function applyMessageCreated(message: Message): void {
  if (navStore.navMode === 'server' && message.channelId === navStore.activeTextChannelId) receive(message);
}

export function applyDmMessageCreated(threadId: string, message: Message): void {
  if (navStore.navMode === 'dms' && navStore.activeDmThreadId === threadId) receive(message);
}

export function applyMessageUpdated(message: Message): void {
  flushIncoming();
  messageHistory.replace(message.id, () => message);
}

export function applyMessageDeleted(messageId: string): void {
  markDeleted(composerKey, messageId);
  flushIncoming();
  messageHistory.remove(messageId);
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
