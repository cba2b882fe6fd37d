// Shown messages and the typing banner.
import { createStore } from 'solid-js/store';
import type { Message } from '@shared/records';
import { navStore, setNavStore } from '../community/nav';
import { userStore } from '../core/stores/user';

export const TYPING_BANNER_MS = 2500;

function initial() {
  return { messages: [] as Message[], typingBanner: '' };
}

const [state, setMessagesStore] = createStore(initial());
export const messagesStore = state;
export { setMessagesStore };

let typingTimer: ReturnType<typeof setTimeout> | null = null;

/** Hides the typing line now, with its timer. */
export function cancelTypingIndicator(): void {
  if (typingTimer) clearTimeout(typingTimer);
  typingTimer = null;
  setMessagesStore('typingBanner', '');
}

export function resetMessagesStore(): void {
  cancelTypingIndicator();
  setMessagesStore(initial());
}

function appendUnique(message: Message): void {
  if (state.messages.some((m) => m.id === message.id)) return;
  setMessagesStore('messages', [...state.messages, message]);
}

export function applyMessageCreated(message: Message): void {
  if (navStore.navMode === 'server' && message.channelId === navStore.activeTextChannelId) {
    appendUnique(message);
    return;
  }
  if (!navStore.channels.some((c) => c.id === message.channelId)) return;
  setNavStore(
    'channels',
    navStore.channels.map((c) => (c.id === message.channelId ? { ...c, hasUnread: true } : c)),
  );
}

export function applyDmMessageCreated(threadId: string, message: Message): void {
  if (navStore.navMode === 'dms' && navStore.activeDmThreadId === threadId) appendUnique(message);
}

export function applyMessageUpdated(message: Message): void {
  if (!state.messages.some((m) => m.id === message.id)) return;
  setMessagesStore('messages', state.messages.map((m) => (m.id === message.id ? message : m)));
}

export function applyMessageDeleted(messageId: string): void {
  setMessagesStore('messages', state.messages.filter((m) => m.id !== messageId));
}

export function applyReactionsUpdated(messageId: string, reactions: Record<string, string[]>): void {
  if (!state.messages.some((m) => m.id === messageId)) return;
  setMessagesStore('messages', state.messages.map((m) => (m.id === messageId ? { ...m, reactions } : m)));
}

export function showTypingIndicator(channelId: string, userId: string, displayName: string): void {
  if (channelId !== navStore.activeTextChannelId) return;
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
