// Instant clip: a still of the screen from the shell, queued as an attachment of the open conversation.
import { invoke, isDesktopHost, errorText } from '../core/native';
import { showNotice } from '../core/stores/notifications';
import { attachFile } from './composer';
import { navStore, openConversation } from '../community/nav';
import { conversationTitle, inSentence } from './title';

export const TEXT_CLIP_FAILED = 'تعذر التقاط اللقطة الفورية';
export const TEXT_CLIP_ATTACHED = 'أُرفقت اللقطة الفورية برسالة لم تُرسل بعد';

/** Where the clip waits, when the composer it went to is not on screen (the call's stage covers it). */
export function clipPlaceText(): string | null {
  const c = openConversation();
  if (!c || navStore.activeChannelKind !== 'voice') return null;
  return `في خانة الكتابة في ${inSentence(conversationTitle(c.kind, c.id))}: افتحها لإرسالها.`;
}

export interface InstantClip {
  filePath?: string;
  fileName?: string;
  dataUrl?: string;
  sizeBytes?: number;
}

/** A PNG data URL as a file; anything else is null. */
export function clipFile(clip: InstantClip | null | undefined, now = Date.now()): File | null {
  const m = /^data:image\/png;base64,([a-z0-9+/=]+)$/i.exec(clip?.dataUrl ?? '');
  if (!m) return null;
  const bin = atob(m[1]);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  const name = clip?.fileName && /^[^/\\]{1,200}\.png$/i.test(clip.fileName) ? clip.fileName : `clip-${now}.png`;
  return new File([bytes], name, { type: 'image/png' });
}

/** F9 and the clip buttons: the still goes through the composer's attachments, like a chosen file. */
export async function captureInstantClip(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    const clip = await invoke<InstantClip>('save_instant_clip');
    const file = clipFile(clip);
    if (!file) throw new Error('no image');
    const place = clipPlaceText();
    if ((await attachFile(file)) && place) showNotice(TEXT_CLIP_ATTACHED, place);
  } catch (err) {
    showNotice(TEXT_CLIP_FAILED, errorText(err));
  }
}
