// What the chat views share: the signed-in user, the conversation kind, attachment links and the
// author's profile card.
import type { Attachment, Message } from '@shared/records';
import { apiClient } from '../../core/api';
import { BANNER_KEY, BIO_KEY, readLocalCopy, STATUS_KEY, userStore } from '../../core/stores/user';
import { memberOf, navStore, openConversation } from '../../community/nav';
import { openProfile } from '../../community/dialogs';
import { attachFile } from '../composer';
import { originHere } from '../state';
import { isSafeUrl, resolveUrl } from '../text';

const base = () => apiClient.getBaseUrl();
export const url = (a: Attachment) => {
  const u = resolveUrl(a.url, base());
  return isSafeUrl(u) ? u : '';
};
export const me = () => userStore.currentUser;
/** The open conversation is not a server's channel (a thread, or none): no server's tools apply. */
export const inDm = () => openConversation()?.kind !== 'channel';
export const member = (m: Pick<Message, 'authorId'>) => memberOf(m.authorId);
export const authorName = (m: Message) => m.authorDisplayName || m.authorUsername || '';

export function clock(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** Files one after another, each after the previous one is in, all to the conversation open now. */
export async function attachAll(files: Iterable<File>): Promise<void> {
  const from = originHere();
  for (const f of files) await attachFile(f, from);
}

export function showProfile(m: Pick<Message, 'authorId' | 'authorUsername' | 'authorDisplayName' | 'authorAvatarColor' | 'createdAt'>) {
  const mine = me();
  if (mine && (mine.id === m.authorId || (m.authorUsername && mine.username?.toLowerCase() === m.authorUsername.toLowerCase()))) {
    openProfile({
      ...mine,
      bannerColor: readLocalCopy(BANNER_KEY, mine.id) ?? mine.bannerColor,
      bio: readLocalCopy(BIO_KEY, mine.id) ?? mine.bio,
      customStatus: readLocalCopy(STATUS_KEY, mine.id) ?? mine.customStatus,
    } as Parameters<typeof openProfile>[0]);
    return;
  }
  const mem = navStore.members.find((x) => x.userId === m.authorId || x.username.toLowerCase() === (m.authorUsername ?? '').toLowerCase());
  openProfile({
    id: m.authorId ?? '',
    username: m.authorUsername ?? '',
    displayName: m.authorDisplayName || m.authorUsername || '',
    avatarColor: m.authorAvatarColor,
    customStatus: mem?.customStatus,
    createdAt: m.createdAt,
  } as Parameters<typeof openProfile>[0]);
}
