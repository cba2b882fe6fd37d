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
