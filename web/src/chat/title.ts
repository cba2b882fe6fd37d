// The name of a conversation as the chat says it everywhere: its header, the composer's
// placeholder, and the notices about a message or a clip that waits in it.
import { navStore, openConversation, type Conversation } from '../community/nav';

/** What a thread is called whose peer has no name, and a channel without a name. */
export const TEXT_DM_UNNAMED = 'محادثة خاصة';
export const TEXT_CHANNEL_UNNAMED = 'عام';

export type ConversationKind = 'channel' | 'dm';

/**
 * "#" and the channel's name, or "@" and the thread peer's display name, else username; a
 * conversation that is not known, or has no name, takes its kind's fixed name.
 */
export function conversationTitle(kind: ConversationKind, id: string | null | undefined): string {
  if (kind === 'dm') {
    const t = id ? navStore.dmThreads.find((x) => x.id === id) : undefined;
    return `@${t?.peerDisplayName || t?.peerUsername || TEXT_DM_UNNAMED}`;
  }
  const c = id ? navStore.channels.find((x) => x.id === id) : undefined;
  return `#${c?.name || TEXT_CHANNEL_UNNAMED}`;
}

/** The open conversation's title. */
export function openConversationTitle(): string {
  const c = openConversation();
  return conversationTitle(c?.kind ?? 'channel', c?.id);
}

/** The conversation is one the lists know (a listed channel, a listed thread). */
export function isListed(c: Conversation): boolean {
  return c.kind === 'dm' ? navStore.dmThreads.some((t) => t.id === c.id) : navStore.channels.some((x) => x.id === c.id);
}

/** A title set into a sentence, isolated so that its own direction never reorders the sentence. */
export function inSentence(title: string): string {
  return `\u2068${title}\u2069`;
}
