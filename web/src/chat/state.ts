// What the chat's parts share: the store, the open conversation's held messages, the ids deleted,
// where an action began and how its failure is told.
import { createStore } from 'solid-js/store';
import type { Attachment, Message } from '@shared/records';
import { conversationKey, openConversation, openConversationKey, type Conversation } from '../community/nav';
import { askedHere, inSession, reportFailure, stillAsked, type Asked } from '../core/report';
import { createHistory } from './history';

export type { Conversation };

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
    /** The last failure of a chat action in the open conversation, shown in the chat. */
    chatError: '',
  };
}

const [state, setMessagesStore] = createStore(initial());
export { state as messagesStore, setMessagesStore };

export function resetStore(): void {
  setMessagesStore(initial());
}

/**
 * The open conversation's messages, oldest first (see history.ts): held outside the store, so
 * that an older page costs its own rows only. `messageHistory.list()` tracks their changes.
 */
export const messageHistory = createHistory();

/** The open conversation (the navigation's, its one owner) and its key. */
export const conversation = openConversation;
export const openKey = openConversationKey;
export const keyOf = conversationKey;

/** Where an action began: the session and the conversation (null for none), with its key. */
export interface Origin extends Asked {
  conversation: Conversation | null;
  key: string;
}

/** Ids of messages deleted, by conversation key: a late answer or page never brings them back. */
const deleted = new Map<string, Set<string>>();
/** Failures of actions of a conversation not shown when they came, told when it is shown again. */
const kept = new Map<string, string>();

/** Sign-out: what was noted of the session's conversations goes. */
export function endSession(): void {
  deleted.clear();
  kept.clear();
}

/** The session and conversation an action starts in (the open one, whose composer the store holds). */
export function originHere(): Origin {
  const c = conversation();
  const key = keyOf(c);
  return { ...askedHere(() => openKey() === key), conversation: c, key };
}

/** The action's session and conversation are still the ones shown. */
export const isHere = stillAsked;
export { inSession };

/**
 * Tells a failure of an action where it was asked: in the chat's line (and the dialogs' line) while
 * its conversation is shown, else kept for it; nothing once its session ended.
 */
export function tell(from: Origin, err: unknown): void {
  reportFailure(from, err, {
    line: (text) => setMessagesStore('chatError', text),
    keep: (text) => kept.set(from.key, text),
    dialogs: true,
  });
}

/** The failure kept for a conversation while it was not shown, once. */
export function takeKept(key: string): string {
  const text = kept.get(key) ?? '';
  kept.delete(key);
  return text;
}

export function markDeleted(key: string, id: string): void {
  let set = deleted.get(key);
  if (!set) deleted.set(key, (set = new Set()));
  set.add(id);
}

export function wasDeleted(key: string, id: string): boolean {
  return !!deleted.get(key)?.has(id);
}

/** The messages of a list not deleted in the open conversation. */
export function notDeleted(messages: readonly Message[]): readonly Message[] {
  const gone = deleted.get(openKey());
  return gone ? messages.filter((m) => !gone.has(m.id)) : messages;
}

/** Puts messages not held yet at the end, in their order, as one change of the list. */
export function appendAll(messages: readonly Message[]): void {
  messageHistory.append(notDeleted(messages));
}

export function clearChatError(): void {
  setMessagesStore('chatError', '');
}
