// The composer of each conversation: the draft, the reply target and the pending attachments, and
// the send of what it holds (handed to the outbox) and the attaching of files.
import type { Attachment, Message } from '@shared/records';
import { ApiError, apiClient } from '../core/api';
import { chatEndpoints } from './api';
import { inlineMedia } from './inline-media';
import { newNonce, replyGone, submit, TEXT_REPLY_GONE, type Unsent } from './outbox';
import { inSession, messagesStore, openKey, originHere, setMessagesStore, tell, type Origin } from './state';

/** Files kept inline (as data URLs) when the service cannot be reached are capped at this size. */
export const INLINE_FALLBACK_MAX_BYTES = 2 * 1024 * 1024;
export const TEXT_TOO_LARGE_INLINE = 'تعذّر الوصول إلى الخدمة، والملف أكبر من أن يُرفق دون رفعه.';
export const TEXT_NOT_MEDIA_INLINE = 'تعذّر الوصول إلى الخدمة، ولا يُرفق دون رفعه إلا الصور والتسجيلات الصوتية.';
export const TEXT_NO_CONVERSATION = 'افتح قناة أو محادثة أولاً.';

interface Composer {
  draftMessage: string;
  replyingToMessage: Message | null;
  pendingAttachments: Attachment[];
}

/** The composer of every conversation left with something in it, by conversation key. */
const composers = new Map<string, Composer>();
/** The files being attached, one after another, and the session they were added in. */
let work: { epoch: number; tail: Promise<unknown> } = { epoch: Number.NaN, tail: Promise.resolve() };

/** The chain of files of this session: work left running by an ended one holds up nothing. */
function chainOf(from: Origin): { epoch: number; tail: Promise<unknown> } {
  if (work.epoch !== from.epoch) work = { epoch: from.epoch, tail: Promise.resolve() };
  return work;
}

export function resetComposers(): void {
  composers.clear();
}

/** Another conversation opens: the composer of the one left is kept for it, the new one's comes back. */
export function switchComposer(from: string, to: string): void {
  if (from === to) return;
  if (from) {
    const c = {
      draftMessage: messagesStore.draftMessage,
      replyingToMessage: messagesStore.replyingToMessage,
      pendingAttachments: messagesStore.pendingAttachments,
    };
    if (c.draftMessage || c.replyingToMessage || c.pendingAttachments.length) composers.set(from, c);
    else composers.delete(from);
  }
  const restored = composers.get(to);
  setMessagesStore({
    draftMessage: restored?.draftMessage ?? '',
    replyingToMessage: restored?.replyingToMessage ?? null,
    pendingAttachments: restored?.pendingAttachments ?? [],
  });
}

/** A message of a conversation was deleted: a composer replying to it drops the reply, saying so when shown. */
export function composerReplyDeleted(key: string, messageId: string): void {
  if (key === openKey()) {
    if (messagesStore.replyingToMessage?.id !== messageId) return;
    setMessagesStore({ replyingToMessage: null, chatError: TEXT_REPLY_GONE });
    return;
  }
  const saved = composers.get(key);
  if (saved?.replyingToMessage?.id === messageId) composers.set(key, { ...saved, replyingToMessage: null });
}

/**
 * Sends the draft with the reply target and the pending attachments, after any upload in progress,
 * in the conversation it was asked in: a switch while an upload finishes sends that one's draft there.
 */
export async function sendMessage(from: Origin = originHere()): Promise<void> {
  await chainOf(from).tail;
  if (!inSession(from)) return;
  const live = from.key === openKey();
  const composer: Composer | undefined = live ? messagesStore : composers.get(from.key);
  if (!composer) return;
  const content = composer.draftMessage.trim();
  const attachments = [...composer.pendingAttachments];
  if (!content && attachments.length === 0) return;
  const c = from.conversation;
  if (!c) {
    tell(from, new Error(TEXT_NO_CONVERSATION));
    return;
  }
  const target = composer.replyingToMessage?.id ?? null;
  const replyToId = replyGone(from.key, target) ? null : target;
  const u: Unsent = { kind: c.kind, targetId: c.id, content, replyToId, attachments, nonce: newNonce() };
  if (live) setMessagesStore({ draftMessage: '', replyingToMessage: null, pendingAttachments: [], chatError: '' });
  else composers.delete(from.key);
  await submit(from, u);
}

/** A recorded voice message goes out with the draft only once it is attached; a refusal sends nothing. */
export async function sendRecording(file: File, from: Origin): Promise<void> {
  if (await attachFile(file, from)) await sendMessage(from);
}

export function startReply(message: Message): void {
  // Set whole: a path set onto the last reply target would merge this message into that one.
  setMessagesStore({ replyingToMessage: message });
}

export function cancelReply(): void {
  setMessagesStore('replyingToMessage', null);
}

/** The service could not take the file now (unreachable, or unavailable), as opposed to refusing it. */
function unreachable(err: unknown): boolean {
  return !(err instanceof ApiError) || err.status === 0 || err.status >= 500;
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error ?? new Error('read failed'));
    r.readAsDataURL(file);
  });
}

/** Whether the file went into a composer. */
async function attachOne(file: Blob & { name?: string }, from: Origin): Promise<boolean> {
  const c = from.conversation;
  const key = from.key;
  // The attachment goes to the composer of the conversation it was added in, and of its session only.
  const add = (a: Attachment): boolean => {
    if (!inSession(from)) return false;
    if (key === openKey()) setMessagesStore('pendingAttachments', [...messagesStore.pendingAttachments, a]);
    else {
      const saved = composers.get(key) ?? { draftMessage: '', replyingToMessage: null, pendingAttachments: [] };
      composers.set(key, { ...saved, pendingAttachments: [...saved.pendingAttachments, a] });
    }
    return true;
  };
  // Told where it was added: in its conversation, when it is shown.
  const report = (err: unknown): false => {
    tell(from, err);
    return false;
  };
  if (c && apiClient.hasSavedSession()) {
    try {
      const a = c.kind === 'channel' ? await chatEndpoints.uploadAttachment(c.id, file) : await chatEndpoints.uploadDmAttachment(c.id, file);
      return add(a);
    } catch (err) {
      if (!inSession(from)) return false;
      if (!unreachable(err)) return report(err);
      console.warn('Upload attachment network failed, using local fallback preview:', err);
    }
  }
  // Kept inline, a file travels as a data URL that the app can only show as a picture or play as
  // a sound: any other file could be neither opened nor saved by anyone, the sender included.
  try {
    const media = await inlineMedia(file);
    if (!media) return report(new Error(TEXT_NOT_MEDIA_INLINE));
    if (file.size > INLINE_FALLBACK_MAX_BYTES) return report(new Error(TEXT_TOO_LARGE_INLINE));
    const now = Date.now();
    const url = await readAsDataUrl(media);
    return add({
      id: `att-${now}-${Math.random().toString(36).slice(2, 7)}`,
      url,
      fileName: file.name || `image-${now}.png`,
      contentType: media.type,
      size: file.size,
    });
  } catch (err) {
    return report(err);
  }
}

async function attachAfter(before: Promise<unknown>, file: Blob & { name?: string }, from: Origin): Promise<boolean> {
  await before;
  if (!inSession(from)) return false;
  setMessagesStore('isUploading', true);
  try {
    return await attachOne(file, from);
  } finally {
    if (inSession(from)) setMessagesStore('isUploading', false);
  }
}

/**
 * Adds a file to the pending attachments of the conversation it was added in (uploaded when
 * possible), after the files before it; resolves when it is in (true) or refused (false).
 */
export function attachFile(file: Blob & { name?: string }, from: Origin = originHere()): Promise<boolean> {
  const chain = chainOf(from);
  const run = attachAfter(chain.tail, file, from);
  chain.tail = run.catch(() => {});
  return run;
}

export function removePendingAttachment(index: number): void {
  setMessagesStore(
    'pendingAttachments',
    messagesStore.pendingAttachments.filter((_, i) => i !== index),
  );
}
