// The text chat area: header, message list, typing line, reply and attachment bars, composer,
// lightbox, message menu and drop zone. Every text from a message or a user is put in as DOM text.
import { createComputed, createEffect, createMemo, createSelector, createSignal, ErrorBoundary, For, Index, on, onCleanup, onMount, Show, untrack, type JSX } from 'solid-js';
import type { Attachment, Message } from '@shared/records';
import { apiClient } from '../../core/api';
import { dict, formatMessageTime, uiStore, setUiStore } from '../../core/stores/ui';
import { BANNER_KEY, BIO_KEY, readLocalCopy, STATUS_KEY, userStore } from '../../core/stores/user';
import { Avatar } from '../../core/ui/primitives';
import { MediaPicker } from '../../core/views/media-picker';
import { isLibraryGif } from '../../core/gifs';
import { activeDmThread, activeServer, activeTextChannel, activeVoiceChannel, canManageMessages, navStore, setNavStore } from '../../community/nav';
import { setVoiceStore, voiceStore } from '../../voice/voice';
import { captureInstantClip } from '../../voice/clip';
import { openProfile } from '../../community/dialogs';
import { safeAvatar } from '../../community/views/safe';
import {
  attachFile,
  cancelReply,
  clearChatError,
  closeLightbox,
  deleteMessage,
  discardUnsent,
  loadOlderMessages,
  messageHistory,
  messagesStore,
  openLightbox,
  originHere,
  type Origin,
  removePendingAttachment,
  retrySend,
  sendMessage,
  sendTypingStart,
  setMessagesStore,
  startReply,
  TEXT_NOT_SENT,
  toggleReaction,
} from '../messages';
import type { MessageSeq } from '../history';
import { around, EMPTY_RANGE, extend, follow, type Range } from '../window';
import { formatSize, groupStarts, startsGroup, isAudio, isImage, isMentioned, isMentionToken, isSafeUrl, messagePieces, QUOTE_TEXT_SHOWN, resolveUrl, searchMessages, shownPart, shownReactions } from '../text';

export const QUICK_EMOJIS = ['😀', '😂', '🥹', '😍', '🔥', '🎉', '👍', '❤️', '🇸🇦', '🎮', '🚀', '💯'];
export const QUICK_REACTIONS = ['👍', '❤️', '😂', '🔥'];
export const MENU_REACTIONS = ['👍', '❤️', '😂', '🔥', '🎉', '🚀', '👀', '💯', '👏', '💩'];
export const WAVEFORM = [40, 65, 30, 85, 95, 60, 45, 75, 100, 80, 50, 70, 90, 40, 60, 85, 55, 35];
/** Voice messages stop by themselves at this length. */
export const MAX_RECORDING_SECONDS = 300;
export const TEXT_MIC = 'يرجى منح إذن الميكروفون لتسجيل الرسائل الصوتية';
const MENU_W = 220;
const MENU_H = 240;

const base = () => apiClient.getBaseUrl();
const url = (a: Attachment) => {
  const u = resolveUrl(a.url, base());
  return isSafeUrl(u) ? u : '';
};
const me = () => userStore.currentUser;
const inDm = () => navStore.navMode === 'dms';
const member = (m: Message) => navStore.members.find((x) => x.userId === m.authorId);
const authorName = (m: Message) => m.authorDisplayName || m.authorUsername || '';

/** The app's own library GIFs named in a message's text, each once: shown as pictures under the text. */
function gifsIn(text: string | null | undefined): string[] {
  if (!text || !text.includes('/gifs/')) return [];
  return [...new Set(text.split(/\s+/).filter((w) => isLibraryGif(w)))];
}

function clock(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return '0:00';
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const TEXT_CUT = 'الرسالة أطول من أن تُعرض كاملة؛ «نسخ النص» من قائمتها ينسخها كلها.';

/**
 * The message text as runs of text and mention chips, line breaks kept by the paragraph's style.
 * Its direction is always the text's own ("Hello!" never reads "!Hello" in the Arabic interface);
 * the per-message setting decides only whether it also takes its own side or the list's.
 */
function MessageBody(props: { text: string }) {
  const body = createMemo(() => messagePieces(props.text));
  return (
    <>
      <p class="select-text whitespace-pre-wrap break-words" dir="auto" style={{ 'text-align': uiStore.perMessageDir ? undefined : uiStore.locale === 'ar' ? 'right' : 'left' }} data-testid="message-text">
        <For each={body().pieces}>
          {(p) =>
            p.kind === 'text' ? (
              p.text
            ) : (
              <span dir="ltr" class="rounded px-0.5 font-medium" classList={{ 'bg-gold/20 text-gold': isMentionToken(p.text, me()), 'bg-accent/15 text-accent': !isMentionToken(p.text, me()) }}>
                {p.text}
              </span>
            )
          }
        </For>
      </p>
      <Show when={body().cut}>
        <p class="text-xs text-fg-3" data-testid="message-cut">
          {TEXT_CUT}
        </p>
      </Show>
    </>
  );
}

export function VoiceMessagePlayer(props: { src: string }) {
  let audio!: HTMLAudioElement;
  const [playing, setPlaying] = createSignal(false);
  const [time, setTime] = createSignal(0);
  const [duration, setDuration] = createSignal(0);
  const progress = () => (duration() > 0 && Number.isFinite(duration()) ? (time() / duration()) * 100 : 0);
  // A recording made by a browser states no length until it has been read to its end: the player
  // seeks past the end once, takes the length the engine then knows and goes back to the start.
  let probing = false;
  const readDuration = () => {
    const d = audio.duration;
    if (Number.isFinite(d)) {
      setDuration(d);
      if (probing) {
        probing = false;
        audio.currentTime = 0;
      }
    } else if (d === Infinity && !probing) {
      probing = true;
      audio.currentTime = Number.MAX_SAFE_INTEGER;
    }
  };
  const toggle = () => {
    if (playing()) audio.pause();
    else {
      if (probing) {
        probing = false;
        audio.currentTime = 0;
      }
      void audio.play().catch(() => setPlaying(false));
    }
  };
  const seek = (e: MouseEvent) => {
    const d = duration();
    if (!Number.isFinite(d) || d <= 0) return;
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (e.clientX - r.left) / (r.width || 1)));
    audio.currentTime = f * d;
  };
  onCleanup(() => audio?.pause());
  return (
    <div dir="ltr" class="flex max-w-xs items-center gap-2 rounded-lg bg-surface-2 px-2 py-1.5" data-testid="voice-player">
      <audio
        ref={audio}
        src={props.src}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={() => (probing ? readDuration() : setTime(audio.currentTime))}
        onLoadedMetadata={readDuration}
        onDurationChange={readDuration}
        onEmptied={() => (probing = false)}
        onEnded={() => (setPlaying(false), setTime(0))}
      />
      <button
        type="button"
        class="flex h-8 w-8 items-center justify-center rounded-full bg-accent text-white"
        title={playing() ? 'إيقاف مؤقت' : 'تشغيل الرسالة الصوتية'}
        aria-label={playing() ? 'Pause voice note' : 'Play voice note'}
        onClick={toggle}
      >
        {playing() ? '❚❚' : '▶'}
      </button>
      <div class="flex h-8 flex-1 cursor-pointer items-center gap-0.5" title="تقديم / تأخير الصوت" aria-label="تقديم أو تأخير الصوت" onClick={seek}>
        <Index each={WAVEFORM}>
          {(h, i) => <span class="w-1 rounded-full" classList={{ 'bg-accent': (i / 18) * 100 <= progress(), 'bg-fg-3/40': (i / 18) * 100 > progress() }} style={{ height: `${h()}%` }} />}
        </Index>
      </div>
      <span class="text-xs text-fg-3">🎤 رسالة صوتية {clock(time() > 0 ? time() : duration())}</span>
    </div>
  );
}

export const TEXT_INLINE_FILE = 'لم يُرفع هذا الملف إلى الخدمة، فلا يمكن فتحه ولا حفظه.';

/** A file carried whole in its message that is no picture or sound: named, but nothing can open it. */
function InlineFile(props: { a: Attachment }) {
  return (
    <span class="flex max-w-xs items-center gap-2 rounded-lg border border-line bg-surface-2 px-3 py-2 text-sm" title={TEXT_INLINE_FILE} data-testid="attachment-inline-file">
      <span>📄</span>
      <span class="truncate" dir="auto">
        {props.a.fileName || 'ملف مرفق'}
      </span>
      <span class="text-xs text-fg-3">{formatSize(props.a.size)}</span>
    </span>
  );
}

function AttachmentView(props: { a: Attachment }) {
  const u = () => url(props.a);
  const inline = () => /^data:/i.test(props.a.url ?? '');
  return (
    <Show when={u()} fallback={<Show when={inline()}><InlineFile a={props.a} /></Show>}>
      <Show
        when={isImage(props.a)}
        fallback={
          <Show
            when={isAudio(props.a)}
            fallback={
              <Show when={!inline()} fallback={<InlineFile a={props.a} />}>
                <a
                  href={u()}
                  target="_blank"
                  rel="noopener noreferrer"
                  download={props.a.fileName || 'file'}
                  class="flex max-w-xs items-center gap-2 rounded-lg border border-line bg-surface-2 px-3 py-2 text-sm hover:border-accent"
                  data-testid="attachment-file"
                >
                  <span>📄</span>
                  <span class="truncate" dir="auto">
                    {props.a.fileName || 'ملف مرفق'}
                  </span>
                  <span class="text-xs text-fg-3">{props.a.size ? `${Math.round(props.a.size / 1024)} KB` : 'تنزيل'}</span>
                </a>
              </Show>
            }
          >
            <VoiceMessagePlayer src={u()} />
          </Show>
        }
      >
        <button type="button" class="block overflow-hidden rounded-lg border border-line" title="عرض الصورة بحجم كامل" onClick={() => openLightbox(u())}>
          <img src={u()} alt={props.a.fileName || 'صورة مرفقة'} loading="lazy" class="max-h-72 max-w-xs object-contain" data-testid="attachment-image" />
        </button>
      </Show>
    </Show>
  );
}

interface ItemProps {
  msg: Message;
  first: boolean;
  /** The row is of a send that failed. */
  unsent: boolean;
  repliedMsg: Message | null;
  onJump: (id: string) => void;
  onMenu: (e: MouseEvent, m: Message) => void;
}

function showProfile(m: Pick<Message, 'authorId' | 'authorUsername' | 'authorDisplayName' | 'authorAvatarColor' | 'createdAt'>) {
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

function MessageItem(props: ItemProps) {
  const [menu, setMenu] = createSignal(false);
  // The quick-action toolbar is made when the pointer or the focus first comes to the row: most rows
  // are only ever read, and each costs the page less without it.
  const [armed, setArmed] = createSignal(false);
  const isAuthor = () => !!me()?.id && props.msg.authorId === me()!.id;
  const mayDelete = () => isAuthor() || (!inDm() && canManageMessages());
  const unsent = () => props.unsent;
  const mentioned = () => isMentioned(props.msg, me(), props.repliedMsg);
  const badge = () => {
    if (inDm()) return null;
    if (activeServer()?.ownerId && activeServer()!.ownerId === props.msg.authorId) return 'owner';
    const mem = member(props.msg);
    if (mem && (((mem.permissions ?? 0) & 2047) === 2047 || mem.roleName === 'admin')) return 'admin';
    return null;
  };
  const reactionRow = createMemo(() => shownReactions(props.msg.reactions));
  const reactions = () => reactionRow().shown;
  return (
    <div
      id={`msg-${props.msg.id}`}
      data-testid="message-row"
      data-message-id={props.msg.id}
      class="group rounded-md px-2 py-0.5 hover:relative hover:bg-surface-2 focus-within:relative focus-within:bg-surface-2"
      classList={{ 'border-s-2 border-gold bg-gold/10': mentioned(), 'mt-3': props.first && uiStore.density === 'cozy', 'opacity-70': unsent(), relative: menu() }}
      onContextMenu={(e) => props.onMenu(e, props.msg)}
      onPointerEnter={() => setArmed(true)}
      onFocusIn={() => setArmed(true)}
    >
      <div class="flex gap-3" data-testid="message-body">
        <div class="w-10 shrink-0">
          <Show
            when={props.first && uiStore.density === 'cozy'}
            fallback={<span class="invisible text-[10px] text-fg-3 group-hover:visible">{armed() ? formatMessageTime(props.msg.createdAt) : ''}</span>}
          >
            <button type="button" title="عرض الملف الشخصي" aria-label={`الملف الشخصي لـ ${authorName(props.msg)}`} onClick={() => showProfile(props.msg)}>
              <Avatar src={safeAvatar(props.msg.authorAvatarColor)} name={authorName(props.msg)} />
            </button>
          </Show>
        </div>
        <div class="min-w-0 flex-1">
          <Show when={props.repliedMsg}>
            {(r) => (
              <div class="mb-0.5 flex items-center gap-1 text-xs text-fg-3" data-testid="reply-quote">
                <span>↩</span>
                <button type="button" class="font-semibold" style={{ color: navStore.members.find((x) => x.userId === r().authorId)?.roleColor }} onClick={() => showProfile(r())} dir="auto">
                  {authorName(r())}
                </button>
                <button type="button" class="truncate hover:text-fg" title="الانتقال إلى الرسالة الأصلية" onClick={() => props.onJump(r().id)} dir="auto">
                  {shownPart(r().content ?? '', QUOTE_TEXT_SHOWN) || 'مرفق ملف'}
                </button>
              </div>
            )}
          </Show>
          <Show when={props.first}>
            <div class="flex items-baseline gap-2">
              <button type="button" class="font-semibold hover:underline" style={{ color: member(props.msg)?.roleColor }} onClick={() => showProfile(props.msg)} data-testid="message-author" dir="auto">
                {authorName(props.msg)}
              </button>
              <Show when={badge()}>{(b) => (b() === 'owner' ? <span title="مالك السيرفر">👑</span> : <span title="مشرف">🛡️</span>)}</Show>
              <span class="text-xs text-fg-3">{formatMessageTime(props.msg.createdAt)}</span>
            </div>
          </Show>
          <Show when={props.msg.content}>
            <MessageBody text={props.msg.content!} />
          </Show>
          <Show when={gifsIn(props.msg.content).length}>
            <For each={gifsIn(props.msg.content)}>
              {(g) => (
                <button type="button" class="mt-1 block overflow-hidden rounded-lg" title="عرض الصورة بحجم كامل" onClick={() => openLightbox(g)}>
                  <img src={g} alt="GIF" loading="lazy" width="120" height="90" class="h-[135px] w-[180px] object-cover" data-testid="message-gif" />
                </button>
              )}
            </For>
          </Show>
          <Show when={(props.msg.attachments ?? []).length}>
            <div class="mt-1 flex flex-col gap-1">
              <For each={props.msg.attachments}>{(a) => <AttachmentView a={a} />}</For>
            </div>
          </Show>
          <Show when={reactions().length}>
            <div class="mt-1 flex flex-wrap gap-1">
              <For each={reactions()}>
                {([emoji, ids]) => (
                  <button
                    type="button"
                    data-testid="reaction"
                    class="rounded-full border px-2 text-sm"
                    classList={{ 'border-accent bg-accent/15': ids.includes(me()?.id ?? ''), 'border-line bg-surface-2': !ids.includes(me()?.id ?? '') }}
                    title={`تفاعل ${emoji} (${ids.length})`}
                    onClick={() => void toggleReaction(props.msg.id, emoji)}
                  >
                    {emoji} {ids.length}
                  </button>
                )}
              </For>
              <Show when={reactionRow().more}>
                <span class="rounded-full border border-line px-2 text-sm text-fg-3" data-testid="reactions-more" title="تفاعلات أخرى">
                  +{reactionRow().more}
                </span>
              </Show>
            </div>
          </Show>
          <Show when={unsent()}>
            <div class="mt-1 flex items-center gap-2 text-xs text-danger" data-testid="not-sent">
              <span>{TEXT_NOT_SENT}</span>
              <Show when={messagesStore.unsent[props.msg.id]?.reason}>
                <span dir="auto" class="min-w-0 truncate" data-testid="not-sent-reason">
                  {messagesStore.unsent[props.msg.id]?.reason}
                </span>
              </Show>
              <button
                type="button"
                class="underline disabled:opacity-50"
                disabled={!!messagesStore.unsent[props.msg.id]?.sending}
                onClick={() => void retrySend(props.msg.id)}
                data-testid="retry-send"
              >
                إعادة المحاولة
              </button>
              <button type="button" class="underline" onClick={() => discardUnsent(props.msg.id)}>
                تجاهل
              </button>
            </div>
          </Show>
        </div>
      </div>
      <Show when={armed() && !unsent()}>
        <div class="absolute -top-3 end-2 hidden items-center gap-0.5 rounded-md border border-line bg-surface-1 px-1 shadow group-hover:flex group-focus-within:flex" aria-label="إجراءات الرسالة السريعة">
          <For each={QUICK_REACTIONS}>
            {(e) => (
              <button type="button" class="px-1" title={e} aria-label={`تفاعل ${e}`} onClick={() => void toggleReaction(props.msg.id, e)}>
                {e}
              </button>
            )}
          </For>
          <button type="button" class="px-1" title="إضافة تفاعل" onClick={() => setMenu(!menu())}>
            ☺
          </button>
          <button type="button" class="px-1" title="رد مع اقتباس" data-testid="reply" onClick={() => startReply(props.msg)}>
            ↩
          </button>
          <Show when={mayDelete()}>
            <button type="button" class="px-1 text-danger" title="حذف الرسالة" data-testid="delete" onClick={() => void deleteMessage(props.msg.id)}>
              🗑
            </button>
          </Show>
          <Show when={menu()}>
            <div class="absolute top-7 end-0 z-10 flex gap-0.5 rounded-md border border-line bg-surface-1 p-1 shadow" aria-label="اختر تفاعلاً">
              <For each={MENU_REACTIONS}>
                {(e) => (
                  <button type="button" class="px-1" onClick={() => (setMenu(false), void toggleReaction(props.msg.id, e))}>
                    {e}
                  </button>
                )}
              </For>
            </div>
          </Show>
        </div>
      </Show>
    </div>
  );
}

export const TEXT_ROW_FAILED = 'تعذّر عرض هذه الرسالة.';

/** What stands in a row that could not be drawn. */
function rowFailed(id: string, error: unknown): JSX.Element {
  console.error(`message ${id} could not be drawn:`, error);
  return (
    <div id={`msg-${id}`} data-testid="message-row-failed" data-message-id={id} class="px-2 py-0.5 text-xs text-fg-3">
      {TEXT_ROW_FAILED}
    </div>
  );
}

function ChatHeader(props: { searchQuery: string; onSearchChange: (q: string) => void }) {
  const title = () => {
    if (inDm()) {
      const t = activeDmThread();
      return `@${t?.peerDisplayName || t?.peerUsername || 'محادثة خاصة'}`;
    }
    return `# ${activeTextChannel()?.name || 'عام'}`;
  };
  return (
    <header class="flex h-12 shrink-0 items-center gap-3 border-b border-line px-4">
      <h2 class="truncate font-semibold" data-testid="chat-title" dir="auto">
        {title()}
      </h2>
      <Show when={!inDm()}>
        <span class="hidden text-xs text-fg-3 lg:inline">غرفة المحادثة والتواصل النصي</span>
      </Show>
      <div class="ms-auto flex items-center gap-1">
        <For each={['المواضيع (Threads)', 'كتم التنبيهات', 'الرسائل المثبتة']}>
          {(t) => (
            <button type="button" class="px-1.5 text-fg-3 disabled:opacity-50" title={t} aria-label={t} disabled>
              {t === 'كتم التنبيهات' ? '🔕' : t === 'الرسائل المثبتة' ? '📌' : '🧵'}
            </button>
          )}
        </For>
        <Show when={!inDm()}>
          <button
            type="button"
            class="px-1.5"
            aria-label="قائمة الأعضاء"
            title={voiceStore.theaterMode ? 'إظهار الأعضاء' : 'إخفاء الأعضاء'}
            aria-pressed={!voiceStore.theaterMode}
            onClick={() => setVoiceStore('theaterMode', !voiceStore.theaterMode)}
          >
            👥
          </button>
        </Show>
        <input
          class="h-8 w-44 rounded-md border border-line bg-surface-1 px-2 text-sm outline-none focus:border-accent"
          placeholder="بحث..."
          aria-label="البحث في الرسائل"
          data-testid="chat-search"
          value={props.searchQuery}
          onInput={(e) => props.onSearchChange(e.currentTarget.value)}
        />
        <Show when={props.searchQuery}>
          <button type="button" aria-label="مسح البحث" onClick={() => props.onSearchChange('')}>
            ✕
          </button>
        </Show>
      </div>
    </header>
  );
}

export function ReplyBar() {
  return (
    <Show when={messagesStore.replyingToMessage}>
      {(m) => (
        <div role="status" aria-label="رد على رسالة" class="mx-4 flex items-center gap-2 rounded-t-md bg-surface-2 px-3 py-1.5 text-sm" data-testid="reply-bar">
          <span>↩ الرد على</span>
          <span class="font-semibold" dir="auto">
            @{m().authorDisplayName || m().authorUsername}
          </span>
          <span class="truncate text-fg-3" dir="auto">
            {shownPart(m().content ?? '', QUOTE_TEXT_SHOWN) || 'مرفق'}
          </span>
          <button type="button" class="ms-auto" title="إلغاء الرد" aria-label="إلغاء الرد" onClick={cancelReply}>
            ✕
          </button>
        </div>
      )}
    </Show>
  );
}

export function PendingAttachmentsBar() {
  return (
    <Show when={messagesStore.pendingAttachments.length || messagesStore.isUploading}>
      <div aria-label="المرفقات قيد الإرسال" class="mx-4 flex flex-wrap items-center gap-2 bg-surface-2 px-3 py-2" data-testid="pending-bar">
        <For each={messagesStore.pendingAttachments}>
          {(a, i) => (
            <div class="flex items-center gap-2 rounded-md border border-line bg-surface-1 px-2 py-1 text-xs" data-testid="pending-attachment">
              <Show when={isImage(a) && url(a)} fallback={<span>📄</span>}>
                <img src={url(a)} alt="" class="h-8 w-8 rounded object-cover" />
              </Show>
              <span class="max-w-40 truncate" title={a.fileName} dir="auto">
                {a.fileName}
              </span>
              <span class="text-fg-3">{formatSize(a.size)}</span>
              <button type="button" title="إزالة المرفق" aria-label="إزالة المرفق" onClick={() => removePendingAttachment(i())}>
                ✕
              </button>
            </div>
          )}
        </For>
        <Show when={messagesStore.isUploading}>
          <span class="animate-pulse text-xs text-fg-3">جارٍ الرفع...</span>
        </Show>
      </div>
    </Show>
  );
}

/** Files one after another, each after the previous one is in, all to the conversation open now. */
async function attachAll(files: Iterable<File>): Promise<void> {
  const from = originHere();
  for (const f of files) await attachFile(f, from);
}

function pastedFiles(e: ClipboardEvent): File[] {
  const data = e.clipboardData;
  if (!data) return [];
  if (data.files && data.files.length) return [...data.files];
  const out: File[] = [];
  for (const item of [...data.items]) {
    if (item.kind === 'file' || item.type.startsWith('image/')) {
      const f = item.getAsFile();
      if (f) out.push(f);
    }
  }
  return out;
}

/**
 * A voice recorder that always gives the microphone back: also when the composer goes away or the
 * recording is cancelled while the microphone is still being opened. One recording at a time; a
 * recording is sent once, to the conversation open when its send was asked.
 */
function useRecorder(onDone: (file: File, from: Origin) => void) {
  const [recording, setRecording] = createSignal(false);
  const [elapsed, setElapsed] = createSignal(0);
  let stream: MediaStream | null = null;
  let recorder: MediaRecorder | null = null;
  /** A recorder asked to stop for a send, until its last chunk is in. */
  let stopping: MediaRecorder | null = null;
  let chunks: Blob[] = [];
  let ticker: ReturnType<typeof setInterval> | undefined;
  /** Counts starts and cancels: a microphone that opens for an attempt given up is closed at once. */
  let attempt = 0;
  let opening = false;
  let gone = false;
  const failed = () => {
    setUiStore('errorMessage', TEXT_MIC);
    setMessagesStore('chatError', TEXT_MIC);
  };
  const release = () => {
    clearInterval(ticker);
    ticker = undefined;
    stream?.getTracks().forEach((t) => t.stop());
    stream = null;
    setRecording(false);
  };
  const cancel = () => {
    attempt++;
    opening = false;
    for (const r of [recorder, stopping]) {
      if (!r) continue;
      r.onstop = null;
      r.ondataavailable = null;
      if (r.state !== 'inactive') {
        try {
          r.stop();
        } catch {
          /* already stopped */
        }
      }
    }
    recorder = null;
    stopping = null;
    chunks = [];
    release();
  };
  const finish = () => {
    const r = recorder;
    if (!r) return;
    recorder = null;
    stopping = r;
    const from = originHere();
    clearInterval(ticker);
    ticker = undefined;
    r.onstop = () => {
      stopping = null;
      const blob = new Blob(chunks, { type: 'audio/webm' });
      chunks = [];
      release();
      const now = Date.now();
      onDone(new File([blob], `تسجيل-صوتي-${now}.webm`, { type: 'audio/webm' }), from);
    };
    if (r.state !== 'inactive') r.stop();
    else r.onstop(new Event('stop'));
  };
  const start = async () => {
    if (recording() || opening || gone) return;
    opening = true;
    const mine = ++attempt;
    let s: MediaStream;
    try {
      s = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
    } catch {
      if (mine === attempt) {
        opening = false;
        failed();
      }
      return;
    }
    if (mine !== attempt || gone) {
      s.getTracks().forEach((t) => t.stop());
      return;
    }
    opening = false;
    stream = s;
    try {
      const type = typeof MediaRecorder.isTypeSupported === 'function' && MediaRecorder.isTypeSupported('audio/webm;codecs=opus') ? 'audio/webm;codecs=opus' : 'audio/webm';
      const r = new MediaRecorder(s, { mimeType: type });
      recorder = r;
      chunks = [];
      r.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) chunks.push(e.data);
      };
      r.onerror = () => {
        cancel();
        failed();
      };
      r.start(100);
      setElapsed(0);
      setRecording(true);
      ticker = setInterval(() => {
        setElapsed(elapsed() + 1);
        if (elapsed() >= MAX_RECORDING_SECONDS) finish();
      }, 1000);
    } catch {
      cancel();
      failed();
    }
  };
  onCleanup(() => {
    gone = true;
    // A send already asked finishes (to its conversation); anything else stops here.
    if (stopping && !recorder) return;
    cancel();
  });
  return { recording, elapsed, start, cancel, finish };
}

export function Composer() {
  let field!: HTMLTextAreaElement;
  let chooser!: HTMLInputElement;
  const [emojiOpen, setEmojiOpen] = createSignal(false);
  const [pickerOpen, setPickerOpen] = createSignal(false);
  const [composing, setComposing] = createSignal(false);
  const rec = useRecorder((file, from) => void attachFile(file, from).then(() => sendMessage(from)));

  const grow = () => {
    field.style.height = 'auto';
    field.style.height = `${Math.min(field.scrollHeight, 144)}px`;
  };
  const send = () => {
    void sendMessage();
    if (field) field.style.height = 'auto';
  };
  const canSend = () => messagesStore.draftMessage.trim().length > 0 || messagesStore.pendingAttachments.length > 0;
  const placeholder = () => {
    const ar = uiStore.locale === 'ar';
    if (inDm() && activeDmThread()) {
      const t = activeDmThread()!;
      return `${ar ? 'راسل @' : 'Message @'}${t.peerDisplayName || t.peerUsername}`;
    }
    if (!inDm() && activeTextChannel()) return `${ar ? 'اكتب في #' : 'Message #'}${activeTextChannel()!.name}`;
    return ar ? 'اكتب رسالة...' : 'Type a message...';
  };

  const query = () => {
    const m = /@([A-Za-z0-9_\-\u0600-\u06FF]*)$/.exec(messagesStore.draftMessage);
    return m ? m[1].toLowerCase() : null;
  };
  const candidates = createMemo(() => {
    const q = query();
    if (q === null) return [];
    const all = [
      { username: 'everyone', displayName: 'الجميع (@everyone)', color: 'var(--color-gold)' },
      { username: 'here', displayName: 'المتواجدين (@here)', color: 'var(--color-ok)' },
      ...navStore.members.map((m) => ({ username: m.username, displayName: m.displayName || m.username, color: m.roleColor || 'var(--color-accent)' })),
    ];
    return all.filter((c) => c.username.toLowerCase().includes(q) || c.displayName.toLowerCase().includes(q)).slice(0, 5);
  });
  const pick = (username: string) => {
    setMessagesStore('draftMessage', messagesStore.draftMessage.replace(/@([A-Za-z0-9_\-\u0600-\u06FF]*)$/, `@${username} `));
    field.focus();
  };

  // Paste attaches only when aimed at this composer's field, and never from inside an open dialog.
  const onPaste = (e: ClipboardEvent) => {
    if (e.target !== field) return;
    const files = pastedFiles(e);
    if (!files.length) return;
    e.preventDefault();
    e.stopPropagation();
    void attachAll(files);
  };
  onMount(() => {
    window.addEventListener('paste', onPaste, true);
    onCleanup(() => window.removeEventListener('paste', onPaste, true));
  });

  return (
    <div class="relative px-4 pb-4">
      <Show when={candidates().length}>
        <div aria-label="قائمة الإشارات" class="absolute bottom-full mb-1 w-72 rounded-md border border-line bg-surface-1 p-1 shadow" data-testid="mentions">
          <div class="px-2 py-1 text-xs text-fg-3">الأعضاء المقترحون للإشارة</div>
          <For each={candidates()}>
            {(c) => (
              <button type="button" class="flex w-full items-center gap-2 rounded px-2 py-1 text-start hover:bg-surface-3" onClick={() => pick(c.username)}>
                <span class="flex h-6 w-6 items-center justify-center rounded-full text-xs text-white" style={{ 'background-color': c.color }}>
                  {c.displayName.charAt(0).toUpperCase()}
                </span>
                <span style={{ color: c.color }} dir="auto">
                  {c.displayName}
                </span>
                <span class="text-xs text-fg-3" dir="ltr">
                  @{c.username}
                </span>
              </button>
            )}
          </For>
        </div>
      </Show>
      <Show when={emojiOpen()}>
        <div class="absolute bottom-full mb-1 rounded-md border border-line bg-surface-1 p-2 shadow end-4">
          <div class="mb-1 text-xs text-fg-3">رموز سريعة</div>
          <div class="grid grid-cols-6 gap-1">
            <For each={QUICK_EMOJIS}>
              {(e) => (
                <button
                  type="button"
                  class="text-lg"
                  onClick={() => {
                    setMessagesStore('draftMessage', messagesStore.draftMessage + e);
                    setEmojiOpen(false);
                    grow();
                    field.focus();
                  }}
                >
                  {e}
                </button>
              )}
            </For>
          </div>
        </div>
      </Show>
      <Show when={pickerOpen()}>
        <MediaPicker
          onClose={() => setPickerOpen(false)}
          onSelect={(link) => {
            const d = messagesStore.draftMessage;
            setMessagesStore('draftMessage', (d ? `${d} ${link}` : link).trim());
            setPickerOpen(false);
            grow();
            field?.focus();
          }}
        />
      </Show>
      <input
        ref={chooser}
        type="file"
        multiple
        class="hidden"
        accept="image/*,video/*,audio/*,.pdf,.zip,.txt,.docx"
        data-testid="file-chooser"
        onChange={async (e) => {
          const input = e.currentTarget;
          await attachAll([...(input.files ?? [])]);
          input.value = '';
        }}
      />
      <Show
        when={!rec.recording()}
        fallback={
          <div class="flex items-center gap-3 rounded-md bg-surface-2 px-3 py-2" data-testid="recording-bar">
            <span class="h-2 w-2 animate-pulse rounded-full bg-danger" />
            <span>جارٍ تسجيل صوتك...</span>
            <span dir="ltr">{clock(rec.elapsed())}</span>
            <button type="button" class="ms-auto" title="إلغاء التسجيل" onClick={rec.cancel}>
              ✕
            </button>
            <button type="button" class="rounded bg-accent px-3 py-1 text-white" title="إرسال الرسالة الصوتية" data-testid="send-voice" onClick={rec.finish}>
              إرسال
            </button>
          </div>
        }
      >
        <div class="flex items-end gap-1 rounded-md bg-surface-2 px-2 py-1.5">
          <button type="button" title="إرفاق صورة أو ملف (أو الصق الصورة مباشرةً Ctrl+V)" aria-label="إرفاق ملف أو صورة" class="px-1.5 py-1" onClick={() => chooser.click()}>
            📎
          </button>
          <textarea
            ref={field}
            rows={1}
            aria-label="نص الرسالة"
            data-testid="composer"
            class="max-h-36 flex-1 resize-none bg-transparent py-1 outline-none"
            placeholder={placeholder()}
            value={messagesStore.draftMessage}
            onInput={(e) => {
              setMessagesStore('draftMessage', e.currentTarget.value);
              sendTypingStart();
              grow();
            }}
            onCompositionStart={() => setComposing(true)}
            onCompositionEnd={() => setComposing(false)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter' || e.shiftKey) return;
              // Enter that ends an input-method composition picks the word; it does not send.
              if (e.isComposing || composing() || e.keyCode === 229) return;
              e.preventDefault();
              send();
            }}
          />
          <button type="button" class="px-1.5 py-1" title="إدراج رمز تعبيري (Emoji)" aria-label="إدراج إيموجي" onClick={() => setEmojiOpen(!emojiOpen())}>
            😀
          </button>
          <button type="button" class="px-1.5 py-1 text-xs font-bold" title="اختيار صورة متحركة (GIF)" aria-label="اختيار GIF" onClick={() => setPickerOpen(true)}>
            GIF
          </button>
          <button type="button" class="px-1.5 py-1" title="تسجيل لقطة لعب فورية (F9)" aria-label="تسجيل لقطة فورية" data-testid="clip" onClick={() => void captureInstantClip()}>
            📸
          </button>
          <button type="button" class="px-1.5 py-1" title="تسجيل رسالة صوتية" aria-label="تسجيل صوتي" data-testid="record" onClick={() => void rec.start()}>
            🎤
          </button>
          <Show when={canSend()}>
            <button type="button" class="rounded bg-accent px-3 py-1 text-white" title="إرسال الرسالة" aria-label="إرسال" data-testid="send" onClick={send}>
              ➤
            </button>
          </Show>
        </div>
      </Show>
    </div>
  );
}

function Lightbox() {
  let dialog!: HTMLDivElement;
  createEffect(() => messagesStore.lightboxImageUrl && queueMicrotask(() => dialog?.focus()));
  return (
    <Show when={messagesStore.lightboxImageUrl}>
      {(u) => (
        <div
          ref={dialog}
          role="dialog"
          aria-label="عرض الصورة بحجمها الكامل"
          tabIndex={-1}
          class="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-black/85"
          data-testid="lightbox"
          onClick={(e) => e.target === e.currentTarget && closeLightbox()}
          onKeyDown={(e) => e.key === 'Escape' && closeLightbox()}
        >
          <img src={u()} alt="صورة مكبرة" class="max-h-[85vh] max-w-[90vw] object-contain" />
          <div class="flex gap-3">
            <a href={u()} download="" target="_blank" rel="noopener noreferrer" class="rounded bg-surface-2 px-3 py-1">
              تحميل الصورة
            </a>
            <button type="button" title="إغلاق" aria-label="إغلاق" class="rounded bg-surface-2 px-3 py-1" onClick={closeLightbox}>
              ✕
            </button>
          </div>
        </div>
      )}
    </Show>
  );
}

const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');

export function ChatView() {
  let list!: HTMLDivElement;
  const [search, setSearch] = createSignal('');
  const [dragging, setDragging] = createSignal(false);
  const [menu, setMenu] = createSignal<{ x: number; y: number; msg: Message } | null>(null);
  let lastId = '';

  // The held list changes in place: hand on every change.
  const shown = createMemo((): MessageSeq => searchMessages(messageHistory.list(), search()), undefined, { equals: false });
  // Rows are keyed by message and each asks only about itself: a change of the list notifies the
  // rows whose group start changed, not every row (createSelector compares per key). Appends and
  // older pages add to the same set without notifying anyone (new rows read it when made); of the
  // rows already there only the old first one can change then, and it is told on its own.
  let seen = { length: 0, first: undefined as Message | undefined, last: undefined as Message | undefined };
  const firsts = createMemo<{ set: Set<string>; joined: string }>((prev) => {
    const list = shown();
    const len = list.length;
    const at = (i: number) => (i >= 0 ? list.at(i) : undefined);
    const n = seen.length;
    const grown = prev && n > 0 && len > n && at(len - 1) === seen.last;
    const appended = grown && at(0) === seen.first && at(n - 1) === seen.last;
    const seam = len - n;
    const prepended = grown && !appended && at(seam) === seen.first;
    seen = { length: len, first: at(0), last: at(len - 1) };
    if (appended) {
      for (let i = n; i < len; i++) if (startsGroup(at(i - 1), at(i)!)) prev.set.add(at(i)!.id);
      return { set: prev.set, joined: '' };
    }
    if (prepended) {
      // The new rows, then the old first one: it no longer opens a group if it joins the page's last.
      for (let i = 0; i < seam; i++) if (startsGroup(at(i - 1), at(i)!)) prev.set.add(at(i)!.id);
      const first = at(seam)!;
      const joined = !startsGroup(at(seam - 1), first) && prev.set.delete(first.id);
      return { set: prev.set, joined: joined ? first.id : '' };
    }
    return { set: groupStarts(list), joined: '' };
  });
  const startSet = createMemo(() => firsts().set);
  const isStart = createSelector(startSet, (id: string, set: ReadonlySet<string>) => set.has(id));
  const joinedGroup = createSelector(() => firsts().joined);
  const opensGroup = (id: string) => {
    // A row made in the change that brought it reads the set once that change is in it.
    untrack(firsts);
    joinedGroup(id);
    return isStart(id);
  };
  // Only rows whose reply is not embedded look the replied message up (and follow the list for it).
  // Rows ask whether they were not sent through one selector: reading the record by each row's id
  // would leave a store signal behind for every message ever drawn.
  const unsentIds = createMemo(() => new Set(Object.keys(messagesStore.unsent)));
  const isUnsent = createSelector(unsentIds, (id: string, ids: ReadonlySet<string>) => ids.has(id));
  const replied = (m: Message): Message | null => m.replyTo ?? (m.replyToId ? (messageHistory.list().get(m.replyToId) ?? null) : null);

  // The drawn slice of the shown messages (see window.ts).
  const [range, setRange] = createSignal<Range>(EMPTY_RANGE);
  const idAt = (list: MessageSeq) => (i: number) => list.at(i)!.id;
  // A row kept in place while rows are put in or taken out above it: the slice's scroll position
  // is the reader's, not the engine's (overflow-anchor is off on the list).
  let anchor: { el: HTMLElement; top: number } | null = null;
  const holdPosition = () => {
    anchor = null;
    if (!list) return;
    for (const el of list.querySelectorAll<HTMLElement>(':scope > [data-message-id]')) {
      if (el.offsetTop + el.offsetHeight > list.scrollTop) {
        anchor = { el, top: el.offsetTop - list.scrollTop };
        return;
      }
    }
  };
  const restorePosition = () => {
    const a = anchor;
    anchor = null;
    if (a && list && a.el.isConnected) list.scrollTop = a.el.offsetTop - a.top;
  };
  // An older page comes into the slice one step a frame, so no frame makes the whole page's rows.
  let takingIn = false;
  let takeInFrame = 0;
  const takeIn = () => {
    takeInFrame = 0;
    const r = untrack(range);
    if (!takingIn || r.start === 0) {
      takingIn = false;
      return;
    }
    const list = untrack(shown);
    holdPosition();
    setRange(extend(r, 'up', idAt(list), list.length));
    if (untrack(range).start > 0) takeInFrame = requestAnimationFrame(takeIn);
    else takingIn = false;
  };
  onCleanup(() => cancelAnimationFrame(takeInFrame));
  createComputed(
    on([shown, search], ([list, q]) => {
      const prev = untrack(range);
      const next = untrack(() => follow(prev, idAt(list), list.length, q.trim().toLowerCase()));
      const kept = next.listLastId === prev.listLastId && next.key === prev.key;
      // Following the end scrolls there; any other move of the slice keeps the reader's place.
      if (kept && (next.start !== prev.start || next.firstId !== prev.firstId)) holdPosition();
      setRange(next);
      // The slice began at the list's start and does no more: an older page, the rest of it to come.
      takingIn = kept && prev.start === 0 && next.start > 0;
      if (takingIn && !takeInFrame) takeInFrame = requestAnimationFrame(takeIn);
    }),
  );
  const visible = createMemo(() => {
    const r = range();
    return shown().slice(r.start, r.end);
  });
  createEffect(on(visible, () => restorePosition(), { defer: true }));

  const EDGE_PX = 600;
  const onScroll = () => {
    if (!list || anchor || takingIn) return;
    const r = range();
    const len = untrack(shown).length;
    let dir: 'up' | 'down' | null = null;
    if (list.scrollTop < EDGE_PX && r.start > 0) dir = 'up';
    else if (list.scrollHeight - list.scrollTop - list.clientHeight < EDGE_PX && r.end < len) dir = 'down';
    if (!dir) return;
    holdPosition();
    setRange(extend(r, dir, idAt(untrack(shown)), len));
  };

  // Pictures and fonts may still change the height after the first frame: the list keeps to its
  // end for a few frames, one pending chain however many messages arrive.
  let endFrames = 0;
  const endTick = () => {
    if (list) list.scrollTop = list.scrollHeight;
    if (--endFrames > 0) requestAnimationFrame(endTick);
  };
  const followEnd = () => {
    if (endFrames <= 0) requestAnimationFrame(endTick);
    endFrames = 3;
  };
  createEffect(
    on(
      () => messageHistory.list().at(-1),
      (last) => {
        if (!last || last.id === lastId) return;
        lastId = last.id;
        anchor = null;
        followEnd();
      },
    ),
  );

  const jump = (id: string) => {
    const list = shown();
    let index = list.length - 1;
    while (index >= 0 && list.at(index)!.id !== id) index--;
    if (index < 0) return;
    const r = range();
    if (index < r.start || index >= r.end) {
      anchor = null;
      setRange(around(r, index, idAt(list), list.length));
    }
    const el = document.getElementById(`msg-${id}`);
    if (!el) return;
    el.scrollIntoView({ behavior: 'smooth', block: 'center' });
    el.classList.add('bg-gold/20');
    setTimeout(() => el.classList.remove('bg-gold/20'), 1500);
  };
  const openMenu = (e: MouseEvent, msg: Message) => {
    e.preventDefault();
    setMenu({ x: Math.min(e.clientX, window.innerWidth - MENU_W), y: Math.min(e.clientY, window.innerHeight - MENU_H), msg });
  };
  const closeMenu = () => setMenu(null);
  // A message taken out of the list (here or by another user) takes its menu with it.
  createEffect(() => {
    const m = menu();
    if (m && !messageHistory.list().has(m.msg.id)) closeMenu();
  });
  // The menu takes the focus each time it opens, so Escape closes it without a Tab first.
  let menuEl: HTMLDivElement | undefined;
  createEffect(on(menu, (m) => m && queueMicrotask(() => menuEl?.focus())));
  onMount(() => {
    const onClick = (e: MouseEvent) => {
      if (!(e.target as HTMLElement | null)?.closest?.('[data-message-menu]')) closeMenu();
    };
    window.addEventListener('click', onClick);
    onCleanup(() => window.removeEventListener('click', onClick));
  });
  const copy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

  const dropProps: JSX.HTMLAttributes<HTMLElement> = {
    onDragOver: (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      setDragging(true);
    },
    onDragLeave: (e) => {
      if (e.currentTarget === e.target || !(e.currentTarget as HTMLElement).contains(e.relatedTarget as Node)) setDragging(false);
    },
    onDrop: (e) => {
      // Every drop on the view stays here: the engine must not navigate to a dropped file or link.
      e.preventDefault();
      setDragging(false);
      const files = [...(e.dataTransfer?.files ?? [])];
      if (files.length) void attachAll(files);
    },
  };

  return (
    <main class="relative flex min-w-0 flex-1 flex-col bg-surface-3" aria-label="منطقة المحادثة" data-testid="chat-view" {...dropProps}>
      <ChatHeader searchQuery={search()} onSearchChange={setSearch} />
      <Show when={voiceStore.telemetry.connected}>
        <div class="flex items-center gap-2 border-b border-line bg-ok/10 px-4 py-1 text-sm" data-testid="call-strip">
          <span>
            متصل صوتياً: <bdi>{activeVoiceChannel()?.name || 'الغرفة الصوتية'}</bdi>
          </span>
          <span dir="ltr" class="text-fg-3">({Math.round(voiceStore.telemetry.rttMs)} ms)</span>
          <button type="button" class="ms-auto rounded bg-surface-2 px-2" onClick={() => setNavStore('activeChannelKind', 'voice')}>
            شاشة المكالمة
          </button>
        </div>
      </Show>
      <div ref={list} class="relative flex-1 overflow-y-auto px-2 py-4 [overflow-anchor:none]" data-testid="message-list" onScroll={onScroll}>
        <Show when={messagesStore.hasMoreMessages && range().start === 0}>
          <div class="flex justify-center pb-2">
            <button
              type="button"
              class="rounded-md bg-surface-2 px-3 py-1 text-sm hover:bg-surface-4 disabled:opacity-50"
              disabled={messagesStore.isLoadingOlder}
              data-testid="load-older"
              onClick={() => void loadOlderMessages()}
            >
              {dict().loadOlderBtn}
            </button>
          </div>
        </Show>
        <Show when={messagesStore.isLoading}>
          <p class="py-10 text-center text-fg-3" data-testid="chat-loading">
            …
          </p>
        </Show>
        <Show when={!messagesStore.isLoading && messageHistory.list().length === 0}>
          <div class="py-10 text-center">
            <h3 class="text-lg font-semibold">{dict().noMessagesHint}</h3>
            <p class="text-fg-3">كن أول من يبدأ المحادثة ويشارك أفكاره في هذا القورفل.</p>
          </div>
        </Show>
        <Show when={search().trim() && messageHistory.list().length > 0 && shown().length === 0}>
          <div class="py-10 text-center">
            <h3 class="text-lg font-semibold">لا توجد رسائل مطابقة</h3>
            <p class="text-fg-3">
              لم يتم العثور على أي نتائج لكلمة البحث "<bdi>{search()}</bdi>"
            </p>
          </div>
        </Show>
        <For each={visible()}>
          {(m) => {
            const repliedMsg = createMemo(() => replied(m));
            // A row that cannot be drawn stands alone: the list and the other rows go on.
            return (
              <ErrorBoundary fallback={(err) => rowFailed(m.id, err)}>
                <MessageItem msg={m} first={opensGroup(m.id) || !!repliedMsg()} unsent={isUnsent(m.id)} repliedMsg={repliedMsg()} onJump={jump} onMenu={openMenu} />
              </ErrorBoundary>
            );
          }}
        </For>
      </div>
      <Show when={messagesStore.chatError}>
        <div role="alert" class="mx-4 mb-1 flex items-center gap-2 rounded bg-danger/15 px-3 py-1 text-sm text-danger" data-testid="chat-error">
          <span>{messagesStore.chatError}</span>
          <button type="button" class="ms-auto" aria-label="إغلاق" onClick={clearChatError}>
            ✕
          </button>
        </div>
      </Show>
      <div class="h-5 px-4 text-xs text-fg-3" data-testid="typing-line" dir="auto">
        {messagesStore.typingBanner}
      </div>
      <ReplyBar />
      <PendingAttachmentsBar />
      <Composer />
      <Lightbox />
      {/* Keyed: an item reads its message after closing the menu; another right-click makes it anew. */}
      <Show when={menu()} keyed>
        {(m) => (
          <div
            ref={menuEl}
            role="menu"
            data-message-menu=""
            tabIndex={-1}
            class="fixed z-40 w-52 rounded-md border border-line bg-surface-1 p-1 text-sm shadow"
            style={{ left: `${m.x}px`, top: `${m.y}px` }}
            onKeyDown={(e) => e.key === 'Escape' && closeMenu()}
          >
            <button type="button" role="menuitem" class="block w-full rounded px-2 py-1 text-start hover:bg-surface-3" onClick={() => (closeMenu(), startReply(m.msg))}>
              رد مع اقتباس
            </button>
            <button type="button" role="menuitem" class="block w-full rounded px-2 py-1 text-start hover:bg-surface-3" onClick={() => (closeMenu(), m.msg.content && copy(m.msg.content!))}>
              نسخ النص
            </button>
            <button type="button" role="menuitem" class="block w-full rounded px-2 py-1 text-start hover:bg-surface-3" onClick={() => (closeMenu(), copy(m.msg.id))}>
              نسخ معرف الرسالة
            </button>
            <Show when={m.msg.authorId === me()?.id || (!inDm() && canManageMessages())}>
              <hr class="my-1 border-line" />
              <button type="button" role="menuitem" class="block w-full rounded px-2 py-1 text-start text-danger hover:bg-surface-3" onClick={() => (closeMenu(), void deleteMessage(m.msg.id))}>
                حذف الرسالة
              </button>
            </Show>
          </div>
        )}
      </Show>
      <Show when={dragging()}>
        <div class="pointer-events-none absolute inset-0 z-30 flex flex-col items-center justify-center gap-2 border-2 border-dashed border-accent bg-surface-0/80" data-testid="drop-overlay">
          <span class="text-3xl">⬆</span>
          <span class="font-semibold">أفلت الملفات لرفعها إلى القورفل</span>
          <span class="text-sm text-fg-3">الصور، المستندات، والصوتيات مدعومة</span>
        </div>
      </Show>
    </main>
  );
}
