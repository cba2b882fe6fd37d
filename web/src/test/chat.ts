// What the chat's tests share: the signed-in start, messages and pages as the service sends them,
// a promise answered later, and the held list's ids.
import { vi } from 'vitest';
import type { Message } from '@shared/records';
import { apiClient } from '../core/api';
import { resetUiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import { resetNavStore, setNavStore } from '../community/nav';
import { flush, type Call, type Reply } from './fakes';
import { resetMessagesStore } from '../chat/messages';
import { messageHistory } from '../chat/state';

export const ME = { id: 'u1', username: 'sara', displayName: 'Sara' };

export const msg = (id: string, extra: Partial<Message> = {}): Message => ({
  id,
  channelId: 'c1',
  authorId: 'u2',
  content: id,
  createdAt: '2026-01-01T10:00:00.000Z',
  ...extra,
});

/** A channel page of these messages (newest first), with a cursor when `more`. */
export const page = (ids: Array<string | Message>, more = false) => {
  const messages = ids.map((m) => (typeof m === 'string' ? msg(m) : m));
  return {
    status: 200,
    body: { messages, hasMore: more, ...(more ? { nextCursorCreatedAt: 't', nextCursorId: messages.at(-1)!.id } : {}) },
  };
};

export function deferred<T = Reply>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export async function settle() {
  for (let i = 0; i < 10; i++) await flush();
}

/** Signed in as ME in server mode on s1 with these channels, the socket's frames kept to the test. */
export function signedIn(channels: Array<{ id: string; name: string; hasUnread?: boolean }>): void {
  apiClient.setSessionTokens('at', 'rt', ME);
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  resetNavStore();
  resetUiStore();
  resetUserStore();
  resetMessagesStore();
  setUserStore('currentUser', ME);
  setNavStore({ navMode: 'server', activeServerId: 's1', channels: channels.map((c) => ({ kind: 'text', serverId: 's1', ...c })) });
}

export const held = () => messageHistory.held.toArray();
export const ids = () => held().map((m) => m.id);

/** Sign-out as the app does it (the core's session ends, then the chat drops what it showed), and `next` signs in. */
export function signOutAndIn(next: { id: string; username: string } | null = { id: 'u9', username: 'next' }): void {
  apiClient.clearSession();
  resetMessagesStore();
  if (!next) return;
  apiClient.setSessionTokens('at2', 'rt2', next);
  // Set whole: a path set would merge the next user into the record of the one before.
  setUserStore({ currentUser: { ...next } });
}

/**
 * A channel as the service holds it (`list`, oldest first, which a test changes as the service
 * would), answering its history as the service does: newest first, `limit` at a time, before the
 * cursor (its time, then its id).
 */
export function serviceChannel(list: Message[]) {
  const channel = { list };
  const route = (call: Call): Reply => {
    const q = new URL(call.url).searchParams;
    const limit = Number(q.get('limit') ?? 50);
    const at = q.get('beforeCreatedAt');
    const id = q.get('beforeId');
    const older = (m: Message) => !at || !id || (m.createdAt ?? '') < at || ((m.createdAt ?? '') === at && m.id < id);
    const before = channel.list.filter(older);
    const messages = before.slice(Math.max(0, before.length - limit)).reverse();
    const more = before.length > limit;
    const last = messages.at(-1);
    return { status: 200, body: { messages, hasMore: more, ...(more && last ? { nextCursorCreatedAt: last.createdAt, nextCursorId: last.id } : {}) } };
  };
  return { channel, route };
}

/** Messages n000 … of channel c1 (another prefix: after them), one a second, oldest first. */
export const history = (count: number, prefix = 'n') => {
  const from = Date.UTC(2026, 0, 1, prefix === 'n' ? 10 : 12);
  return Array.from({ length: count }, (_, i) => msg(`${prefix}${String(i).padStart(3, '0')}`, { createdAt: new Date(from + i * 1000).toISOString() }));
};
