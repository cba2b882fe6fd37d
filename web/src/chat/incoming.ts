// Messages from the service (socket frames, history pages) are taken only when every field the
// chat reads has its type: a wrong one would throw where the message is drawn or searched.
import type { Attachment, Message } from '@shared/records';
import { cleanReactions } from './text';

const TEXT_FIELDS = ['channelId', 'authorId', 'authorUsername', 'authorDisplayName', 'authorAvatarColor', 'content', 'createdAt', 'nonce'] as const;
const NULLABLE_TEXT_FIELDS = ['replyToId', 'editedAt'] as const;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const optional = (v: unknown, type: 'string' | 'number') => v === undefined || typeof v === type;

function isAttachment(v: unknown): v is Attachment {
  if (!isRecord(v) || typeof v.url !== 'string') return false;
  if (!optional(v.id, 'string') || !optional(v.fileName, 'string') || !optional(v.contentType, 'string')) return false;
  return v.size === undefined || (typeof v.size === 'number' && Number.isFinite(v.size));
}

function read(value: unknown, nested: boolean): Message | null {
  if (!isRecord(value) || typeof value.id !== 'string' || !value.id) return null;
  for (const k of TEXT_FIELDS) if (!optional(value[k], 'string')) return null;
  for (const k of NULLABLE_TEXT_FIELDS) if (value[k] !== null && !optional(value[k], 'string')) return null;
  if (value.attachments !== undefined && !(Array.isArray(value.attachments) && value.attachments.every(isAttachment))) return null;
  const out = { ...value } as unknown as Message;
  if (value.reactions !== undefined) out.reactions = cleanReactions(value.reactions);
  if (nested) delete out.replyTo;
  else if (value.replyTo !== undefined && value.replyTo !== null) {
    // The quoted message is drawn from its own fields only; its own quote is never read.
    const quoted = read(value.replyTo, true);
    if (!quoted) return null;
    out.replyTo = quoted;
  } else delete out.replyTo;
  return out;
}

/** The message when every field it carries has its type (reactions cleaned), else null. */
export function readMessage(value: unknown): Message | null {
  return read(value, false);
}

/** The messages of a list that pass `readMessage`, in order; anything else gives none. */
export function readMessages(value: unknown): Message[] {
  if (!Array.isArray(value)) return [];
  const out: Message[] = [];
  let dropped = 0;
  for (const v of value) {
    const m = readMessage(v);
    if (m) out.push(m);
    else dropped++;
  }
  if (dropped) console.warn(`dropped ${dropped} malformed message(s) from the service`);
  return out;
}

/** A history page as the chat takes it: its messages oldest first, and where the next older page begins. */
export interface HistoryPage {
  messages: Message[];
  hasMore: boolean;
  nextCursorCreatedAt: string | null;
  nextCursorId: string | null;
}

const textOrNone = (v: unknown) => v === undefined || v === null || typeof v === 'string';

/**
 * A history page from the service (newest first), or null when it cannot be read: not an object,
 * no list of messages, a list of which no entry can be read, or a cursor of another type. Of a
 * channel's page (`paged`) the cursor is read too; older messages are offered only with both parts.
 */
export function readHistoryPage(value: unknown, paged: boolean): HistoryPage | null {
  if (!isRecord(value) || !Array.isArray(value.messages)) return null;
  const messages = readMessages(value.messages).reverse();
  if (value.messages.length > 0 && messages.length === 0) return null;
  if (!paged) return { messages, hasMore: false, nextCursorCreatedAt: null, nextCursorId: null };
  const { hasMore, nextCursorCreatedAt: at, nextCursorId: id } = value;
  if ((hasMore !== undefined && typeof hasMore !== 'boolean') || !textOrNone(at) || !textOrNone(id)) return null;
  const cursor = hasMore && at && id ? { nextCursorCreatedAt: at as string, nextCursorId: id as string } : { nextCursorCreatedAt: null, nextCursorId: null };
  return { messages, hasMore: !!cursor.nextCursorId, ...cursor };
}
