// Sends and the rows of sends that failed ("not sent"), by conversation: the one owner of them.
// Each send carries a client key (nonce) that the service stores it under: a repeat is answered
// with the message already stored, and the socket's copy of it settles the row it belongs to.
import { batch } from 'solid-js';
import { createStore } from 'solid-js/store';
import type { Attachment, Message } from '@shared/records';
import { ApiError } from '../core/api';
import { errorText } from '../core/native';
import { userStore } from '../core/stores/user';
import { conversationTitle, inSentence } from './title';
import { TEXT_BAD_REPLY } from '../community/report';
import { chatEndpoints } from './api';
import { appendAll, currentSession, isHere, messageHistory, messagesStore, openKey, reportError, setMessagesStore, wasDeleted, type Origin } from './state';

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

/** The unsent sends of every conversation, by conversation key and the row's local id. */
const [boxes, setBoxes] = createStore<Record<string, Record<string, Unsent>>>({});
/** The rows shown for them, by the same keys. */
const rows = new Map<string, Map<string, Message>>();
/** Keys of this session's sends the service is known to have stored (answered, or seen come back). */
const stored = new Set<string>();

/** The open conversation's unsent sends by row id (tracked). */
export function unsentHere(): Record<string, Unsent> {
  return boxes[openKey()] ?? {};
}

export function unsentRow(id: string): Unsent | undefined {
  return unsentHere()[id];
}

/** The rows of a conversation's unsent sends, in the order they failed. */
export function rowsOf(key: string): Message[] {
  return [...(rows.get(key)?.values() ?? [])];
}

export function resetOutbox(): void {
  rows.clear();
  stored.clear();
  for (const k of Object.keys(boxes)) setBoxes(k, undefined!);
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
  let box = rows.get(key);
  if (!box) rows.set(key, (box = new Map()));
  box.set(row.id, row);
  batch(() => {
    setBoxes(key, (b) => ({ ...b, [row.id]: u }));
    if (key === openKey()) appendAll([row]);
  });
}

function update(key: string, localId: string, u: Unsent): void {
  if (!rows.get(key)?.has(localId)) return;
  setBoxes(key, localId, u);
}

function drop(key: string, localId: string): void {
  if (!rows.get(key)?.delete(localId)) return;
  batch(() => {
    setBoxes(key, localId, undefined!);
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
    if (from.session !== currentSession()) return;
    stored.add(u.nonce);
    if (isHere(from)) appendAll([m]);
  } catch (err) {
    if (from.session !== currentSession() || stored.has(u.nonce)) return;
    const next = replyRefused(err) ? { ...u, replyToId: null, reason: TEXT_REPLY_GONE } : { ...u, reason: errorText(err) };
    keep(from.key, localMessage(next), next);
    if (!isHere(from)) reportError(new Error(`${TEXT_NOT_SENT_IN} ${placeOf(u)}: ${next.reason}`));
  }
}

/**
 * Sends a row that was not sent again, one attempt at a time, under the same key; on success the
 * row becomes the delivered message. The answer changes only the conversation and session the row
 * belongs to.
 */
export async function retrySend(localId: string): Promise<void> {
  const key = openKey();
  const mine = currentSession();
  const u = boxes[key]?.[localId];
  if (!u || u.sending) return;
  update(key, localId, { ...u, sending: true });
  try {
    const m = await deliver(u);
    if (mine !== currentSession()) return;
    stored.add(u.nonce);
    batch(() => {
      drop(key, localId);
      if (key === openKey()) appendAll([m]);
    });
  } catch (err) {
    if (mine !== currentSession()) return;
    if (replyRefused(err)) {
      withoutReply(key, localId);
      update(key, localId, { ...boxes[key][localId], sending: false });
    } else update(key, localId, { ...u, sending: false, reason: errorText(err) });
    if (key === openKey()) reportError(err);
  }
}

/**
 * Drops a row that was not sent, unless an attempt of it is on its way. Into an empty composer go
 * its text, its attachments and its reply target (while that message is held).
 */
export function discardUnsent(localId: string): void {
  const key = openKey();
  const u = boxes[key]?.[localId];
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
  const u = boxes[key]?.[localId];
  const row = rows.get(key)?.get(localId);
  if (!u || !row) return;
  const plain = { ...row, replyToId: null };
  rows.get(key)!.set(localId, plain);
  batch(() => {
    setBoxes(key, localId, { ...u, replyToId: null, reason: TEXT_REPLY_GONE });
    if (key === openKey()) messageHistory.replace(localId, () => plain);
  });
}

/** A message of the conversation was deleted: its rows that reply to it go on without the reply. */
export function replyTargetDeleted(key: string, messageId: string): void {
  for (const [id, u] of Object.entries(boxes[key] ?? {})) if (u.replyToId === messageId) withoutReply(key, id);
}

/**
 * Messages of a conversation from the service (socket or page): one of this user's carrying the key
 * of a send settles it, and its row (a failed or timed-out attempt the service did store) goes.
 */
export function settleSent(key: string, messages: readonly Message[]): void {
  const me = userStore.currentUser?.id;
  if (!me) return;
  for (const m of messages) {
    if (!m.nonce || m.authorId !== me) continue;
    stored.add(m.nonce);
    for (const [id, u] of Object.entries(boxes[key] ?? {})) if (u.nonce === m.nonce) drop(key, id);
  }
}

/** Whether the reply target of a send from this conversation is known to be deleted. */
export function replyGone(key: string, replyToId: string | null): boolean {
  return !!replyToId && wasDeleted(key, replyToId);
}
