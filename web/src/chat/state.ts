// What the chat's parts share: the store, the open conversation's key and held messages, the
// session count, the ids deleted, and where an action began.
import { createSignal } from 'solid-js';
import { createStore } from 'solid-js/store';
import type { Attachment, Message } from '@shared/records';
import { navStore } from '../community/nav';
import { setUiStore } from '../core/stores/ui';
import { createHistory } from './history';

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

export type Conversation = { kind: 'channel' | 'dm'; id: string };

/** Where an action began: the session and the conversation (null for none). */
export interface Origin {
  session: number;
  conversation: Conversation | null;
  key: string;
}

/** Counts sessions: what began in an earlier one never reaches this one. */
let session = 0;
/** The open conversation's key: its composer is the store's, its messages are the history's. */
const [openKey, setOpenKey] = createSignal('');
export { openKey, setOpenKey };
/** Ids of messages deleted, by conversation key: a late answer or page never brings them back. */
const deleted = new Map<string, Set<string>>();

export function currentSession(): number {
  return session;
}

/** Sign-out: what is still under way belongs to the session that ended. */
export function endSession(): void {
  session++;
  deleted.clear();
  setOpenKey('');
}

/** The open conversation: a DM thread in DM mode, else the open text channel. */
export function conversation(): Conversation | null {
  if (navStore.navMode === 'dms') return navStore.activeDmThreadId ? { kind: 'dm', id: navStore.activeDmThreadId } : null;
  return navStore.activeTextChannelId ? { kind: 'channel', id: navStore.activeTextChannelId } : null;
}

export function keyOf(c: Conversation | null): string {
  return c ? `${c.kind}:${c.id}` : '';
}

/** The session and conversation an action starts in (the open one, whose composer the store holds). */
export function originHere(): Origin {
  return { session, conversation: conversation(), key: openKey() };
}

/** The action's session and conversation are still the ones shown. */
export function isHere(from: Origin): boolean {
  return from.session === session && from.key === openKey();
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

export function reportError(err: unknown): void {
  const text = err instanceof Error ? err.message : String(err);
  setMessagesStore('chatError', text);
  setUiStore('errorMessage', text);
}

export function clearChatError(): void {
  setMessagesStore('chatError', '');
}
