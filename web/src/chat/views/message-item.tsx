// One row of the message list: avatar, reply quote, author line, text, GIFs, attachments,
// reactions, the not-sent line and the quick-action toolbar.
import { createSignal, For, Show } from 'solid-js';
import type { Message } from '@shared/records';
import { formatMessageTime, uiStore } from '../../core/stores/ui';
import { Avatar } from '../../core/ui/primitives';
import { isLibraryGif } from '../../core/gifs';
import { openLightbox } from '../messages';
import { isMentioned } from '../text';
import { authorName, me, showProfile } from './common';
import { AttachmentView } from './attachment-view';
import { AuthorLine } from './author-line';
import { MessageBody } from './message-body';
import { MessageReactions } from './message-reactions';
import { NotSentLine } from './not-sent-line';
import { QuickActions } from './quick-actions';
import { ReplyQuote } from './reply-quote';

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
  // The reaction picker of the quick actions is open.
  const [menu, setMenu] = createSignal(false);
  // The quick-action toolbar is made when the pointer or the focus first comes to the row: most rows
  // are only ever read, and each costs the page less without it.
  const [armed, setArmed] = createSignal(false);
  const unsent = () => props.unsent;
  const mentioned = () => isMentioned(props.msg, me(), props.repliedMsg);
  return (
    <div
      id={`msg-${props.msg.id}`}
      data-testid="message-row"
      data-message-id={props.msg.id}
      class="group rounded-md px-2 py-0.5 hover:relative hover:bg-surface-2 focus-within:relative focus-within:bg-surface-2"
      classList={{
        'border-s-2 border-gold bg-gold/10': mentioned(),
        'mt-3': props.first && uiStore.density === 'cozy',
        'opacity-70': unsent(),
        relative: menu(),
      }}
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
          <Show when={props.repliedMsg}>{(r) => <ReplyQuote msg={r()} onJump={props.onJump} />}</Show>
          <Show when={props.first}>
            <AuthorLine msg={props.msg} />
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
          <MessageReactions msg={props.msg} />
          <Show when={unsent()}>
            <NotSentLine id={props.msg.id} />
          </Show>
        </div>
      </div>
      <Show when={armed() && !unsent()}>
        <QuickActions msg={props.msg} picking={menu()} onPicking={setMenu} />
      </Show>
    </div>
  );
}
