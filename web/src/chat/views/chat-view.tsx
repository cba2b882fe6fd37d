// The text chat area: header, message list, typing line, reply and attachment bars, composer,
// lightbox, message menu and drop zone. Every text from a message or a user is put in as DOM text.
import { createComputed, createEffect, createMemo, createSelector, createSignal, ErrorBoundary, For, on, onCleanup, onMount, Show, untrack, type JSX } from 'solid-js';
import type { Message } from '@shared/records';
import { dict } from '../../core/stores/ui';
import { Slot } from '../../core/registry';
import { canManageMessages } from '../../community/nav';
import { clearChatError, deleteMessage, loadOlderMessages, messageHistory, messagesStore, startReply } from '../messages';
import type { MessageSeq } from '../history';
import { around, EMPTY_RANGE, extend, follow, type Range } from '../../core/ui/list-window';
import { searchMessages } from '../text';
import { createGroupStarts } from '../groups';
import { attachAll, inDm, me } from './common';
import { ChatHeader } from './chat-header';
import { Composer } from './composer';
import { Lightbox } from './lightbox';
import { MessageItem } from './message-item';
import { PendingAttachmentsBar } from './pending-attachments-bar';
import { ReplyBar } from './reply-bar';
import { rowFailed } from './row-failed';

const MENU_W = 220;
const MENU_H = 240;

const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');

export function ChatView() {
  let list!: HTMLDivElement;
  const [search, setSearch] = createSignal('');
  const [dragging, setDragging] = createSignal(false);
  const [menu, setMenu] = createSignal<{ x: number; y: number; msg: Message } | null>(null);
  let lastId = '';

  // The held list changes in place: hand on every change.
  const shown = createMemo((): MessageSeq => searchMessages(messageHistory.list(), search()), undefined, { equals: false });
  const opensGroup = createGroupStarts(() => shown());
  // Only rows whose reply is not embedded look the replied message up (and follow the list for it).
  // Rows ask whether they were not sent through one selector: reading the record by each row's id
  // would leave a store signal behind for every message ever drawn.
  const unsentIds = createMemo(() => new Set(Object.keys(messagesStore.unsent)));
  const isUnsent = createSelector(unsentIds, (id: string, ids: ReadonlySet<string>) => ids.has(id));
  const replied = (m: Message): Message | null => m.replyTo ?? (m.replyToId ? (messageHistory.list().get(m.replyToId) ?? null) : null);

  // The drawn slice of the shown messages (see core/ui/list-window.ts).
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
      <Slot name="chatStatus" />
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
