// One row of the message list: avatar, reply quote, author line, text, GIFs, attachments,
// reactions, the not-sent line and the quick-action toolbar.
import { createMemo, createSignal, For, Show } from 'solid-js';
import type { Message } from '@shared/records';
import { formatMessageTime, uiStore } from '../../core/stores/ui';
import { Avatar } from '../../core/ui/primitives';
import { isLibraryGif } from '../../core/gifs';
import { activeServer, canManageMessages } from '../../community/nav';
import { deleteMessage, discardUnsent, messagesStore, openLightbox, retrySend, startReply, TEXT_NOT_SENT, toggleReaction } from '../messages';
import { isMentioned, QUOTE_TEXT_SHOWN, shownPart, shownReactions } from '../text';
import { authorName, inDm, me, member, showProfile } from './common';
import { AttachmentView } from './attachment-view';
import { MessageBody } from './message-body';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '🔥'];
export const MENU_REACTIONS = ['👍', '❤️', '😂', '🔥', '🎉', '🚀', '👀', '💯', '👏', '💩'];

/** The app's own library GIFs named in a message's text, each once: shown as pictures under the text. */
function gifsIn(text: string | null | undefined): string[] {
  if (!text || !text.includes('/gifs/')) return [];
  return [...new Set(text.split(/\s+/).filter((w) => isLibraryGif(w)))];
}

export interface ItemProps {
  msg: Message;
  first: boolean;
  /** The row is of a send that failed. */
  unsent: boolean;
  repliedMsg: Message | null;
  onJump: (id: string) => void;
  onMenu: (e: MouseEvent, m: Message) => void;
}

export function MessageItem(props: ItemProps) {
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
              <Avatar src={props.msg.authorAvatarColor} name={authorName(props.msg)} />
            </button>
          </Show>
        </div>
        <div class="min-w-0 flex-1">
          <Show when={props.repliedMsg}>
            {(r) => (
              <div class="mb-0.5 flex items-center gap-1 text-xs text-fg-3" data-testid="reply-quote">
                <span>↩</span>
                <button type="button" class="font-semibold" style={{ color: member(r())?.roleColor }} onClick={() => showProfile(r())} dir="auto">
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
