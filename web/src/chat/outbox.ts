// Sends and the rows of sends that failed ("not sent"), by conversation: the one owner of them.
// Each send carries a client key (nonce) that the service stores it under: a repeat is answered
// with the message already stored, and the socket's copy of it settles the row it belongs to.
import { createStore, unwrap } from 'solid-js/store';
import type { Attachment, Message } from '@shared/records';
import { ApiError } from '../core/api';
import { batch } from '../core/batch';
import { errorText } from '../core/native';
import { TEXT_BAD_REPLY } from '../core/report';
import { userStore } from '../core/stores/user';
import { conversationTitle, inSentence } from './title';
import { chatEndpoints } from './api';
import { appendAll, inSession, isHere, messageHistory, messagesStore, openKey, originHere, setMessagesStore, tell, wasDeleted, type Origin } from './state';

export const TEXT_NOT_SENT = 'لم تُرسل';
/** Said in the open conversation when a send of another one failed there; its row waits there. */
export const TEXT_NOT_SENT_IN = 'لم تُرسل رسالتك في';
/** A row or draft whose replied-to message was deleted goes on without the reply. */
export const TEXT_REPLY_GONE = 'حُذفت الرسالة التي ترد عليها، فستُرسل رسالتك دون اقتباس.';

export interface Unsent {
  kind: 'channel' | 'dm';
  targetId: string;
  content: string;
  replyToId: string | null;
  attachments: Attachment[];
  /** The send's client key: every attempt carries the same one. */
  nonce: string;
  /** Why the last attempt failed, as the service or the network said. */
  reason?: string;
  /** An attempt is on its way: no second one starts, and the row cannot be discarded. */
  sending?: boolean;
}

/** An unsent send and the row shown for it, written together. */
interface Entry {
  send: Unsent;
  row: Message;
}

/** The unsent sends of every conversation, by conversation key and the row's local id, in the order they failed. */
const [box, setBox] = createStore<Record<string, Record<string, Entry>>>({});
/** Keys of this session's sends the service is known to have stored, by conversation (answered, or seen come back). */
const stored = new Set<string>();
const storedKey = (key: string, nonce: string) => `${key}\n${nonce}`;

/** The open conversation's unsent sends by row id (tracked). */
export function unsentHere(): Record<string, Unsent> {
  const entries = box[openKey()] ?? {};
  const out: Record<string, Unsent> = {};
  for (const id of Object.keys(entries)) out[id] = entries[id].send;
  return out;
}

export function unsentRow(id: string): Unsent | undefined {
  return box[openKey()]?.[id]?.send;
}

/** The rows of a conversation's unsent sends, in the order they failed. */
export function rowsOf(key: string): Message[] {
  return Object.values(unwrap(box)[key] ?? {}).map((e) => e.row);
}

export function resetOutbox(): void {
  stored.clear();
  setBox((all) => Object.fromEntries(Object.keys(all).map((k) => [k, undefined!])));
}

/** A fresh client key for one send. */
export function newNonce(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function localMessage(u: Unsent): Message {
  const me = userStore.currentUser;
  const now = Date.now();
  return {
    id: `${u.kind === 'channel' ? 'local-msg-' : 'dm-msg-'}${now}-${Math.random().toString(36).slice(2, 7)}`,
    channelId: u.targetId,
    authorId: me?.id || 'me',
    authorUsername: me?.username || 'me',
    authorDisplayName: me?.displayName || 'أنا',
    authorAvatarColor: me?.avatarColor || 'var(--color-accent)',
    content: u.content,
    replyToId: u.replyToId,
    ...(u.attachments.length ? { attachments: u.attachments } : {}),
    editedAt: null,
    createdAt: new Date(now).toISOString(),
  };
}

async function deliver(u: Unsent): Promise<Message> {
  const answer =
    u.kind === 'channel'
      ? await chatEndpoints.sendChannelMessage(u.targetId, u.content, u.replyToId, u.attachments, u.nonce)
      : await chatEndpoints.sendDMMessage(u.targetId, u.content, u.replyToId, u.attachments, u.nonce);
  if (!answer || typeof answer.id !== 'string') throw new Error(TEXT_BAD_REPLY);
  return answer;
}

/** A conversation as its header names it: "#" and the channel, or "@" and the thread's peer. */
function placeOf(u: Unsent): string {
  return inSentence(conversationTitle(u.kind, u.targetId));
}

function keep(key: string, row: Message, u: Unsent): void {
  batch(() => {
    setBox(key, (b) => ({ ...b, [row.id]: { send: u, row } }));
    if (key === openKey()) appendAll([row]);
  });
}

function update(key: string, localId: string, u: Unsent): void {
  if (!box[key]?.[localId]) return;
  setBox(key, localId, 'send', u);
}

function drop(key: string, localId: string): void {
  if (!box[key]?.[localId]) return;
  batch(() => {
    setBox(key, localId, undefined!);
    if (key === openKey()) messageHistory.remove(localId);
  });
}

/** The reply target the service refused (deleted since): the row goes on without it. */
function replyRefused(err: unknown): boolean {
  return err instanceof ApiError && err.code === 'reply_not_found';
}

/** The first attempt of a send asked in `from`; a failure leaves a row there. */
export async function submit(from: Origin, u: Unsent): Promise<void> {
  try {
    const m = await deliver(u);
    if (!inSession(from)) return;
    stored.add(storedKey(from.key, u.nonce));
    if (isHere(from)) appendAll([m]);
  } catch (err) {
    if (!inSession(from) || stored.has(storedKey(from.key, u.nonce))) return;
    const next = replyRefused(err) ? { ...u, replyToId: null, reason: TEXT_REPLY_GONE } : { ...u, reason: errorText(err) };
    keep(from.key, localMessage(next), next);
    // Its row waits where it was asked; where the user is now, they are told where that is.
    if (!isHere(from)) tell(originHere(), new Error(`${TEXT_NOT_SENT_IN} ${placeOf(u)}: ${next.reason}`));
  }
}

/**
 * Sends a row that was not sent again, one attempt at a time, under the same key; on success the
 * row becomes the delivered message. The answer changes only the conversation and session the row
 * belongs to.
 */
export async function retrySend(localId: string): Promise<void> {
  const from = originHere();
  const key = from.key;
  const u = unwrap(box)[key]?.[localId]?.send;
  if (!u || u.sending) return;
  update(key, localId, { ...u, sending: true });
  try {
    const m = await deliver(u);
    if (!inSession(from)) return;
    stored.add(storedKey(key, u.nonce));
    batch(() => {
      drop(key, localId);
      if (key === openKey()) appendAll([m]);
    });
  } catch (err) {
    if (!inSession(from)) return;
    if (replyRefused(err)) {
      withoutReply(key, localId);
      update(key, localId, { ...unwrap(box)[key][localId].send, sending: false });
    } else update(key, localId, { ...u, sending: false, reason: errorText(err) });
    if (key === openKey()) tell(from, err);
  }
}

/**
 * Drops a row that was not sent, unless an attempt of it is on its way. Into an empty composer go
 * its text, its attachments and its reply target (while that message is held).
 */
export function discardUnsent(localId: string): void {
  const key = openKey();
  const u = unwrap(box)[key]?.[localId]?.send;
  if (!u || u.sending) return;
  const empty = !messagesStore.draftMessage && messagesStore.pendingAttachments.length === 0;
  const reply = u.replyToId ? messageHistory.current().get(u.replyToId) : undefined;
  batch(() => {
    drop(key, localId);
    if (empty) setMessagesStore({ draftMessage: u.content, pendingAttachments: [...u.attachments], ...(reply ? { replyingToMessage: reply } : {}) });
  });
}

/** The row's reply target is gone: the row and its next attempt go on without it. */
function withoutReply(key: string, localId: string): void {
  const entry = unwrap(box)[key]?.[localId];
  if (!entry) return;
  const row = { ...entry.row, replyToId: null };
  batch(() => {
    setBox(key, localId, { send: { ...entry.send, replyToId: null, reason: TEXT_REPLY_GONE }, row });
    if (key === openKey()) messageHistory.replace(localId, () => row);
  });
}

/** A message of the conversation was deleted: its rows that reply to it go on without the reply. */
export function replyTargetDeleted(key: string, messageId: string): void {
  for (const [id, e] of Object.entries(unwrap(box)[key] ?? {})) if (e.send.replyToId === messageId) withoutReply(key, id);
}

/**
 * Messages of a conversation from the service (socket or page): one of this user's carrying the key
 * of a send of that conversation settles it, and its row (a failed or timed-out attempt the service
 * did store) goes. A key settles nothing in another conversation.
 */
export function settleSent(key: string, messages: readonly Message[]): void {
  const me = userStore.currentUser?.id;
  if (!me) return;
  for (const m of messages) {
    if (!m.nonce || m.authorId !== me) continue;
    stored.add(storedKey(key, m.nonce));
    for (const [id, e] of Object.entries(unwrap(box)[key] ?? {})) if (e.send.nonce === m.nonce) drop(key, id);
  }
}

/** Whether the reply target of a send from this conversation is known to be deleted. */
export function replyGone(key: string, replyToId: string | null): boolean {
  return !!replyToId && wasDeleted(key, replyToId);
}
