// The text chat area: header, message list, typing line, reply and attachment bars, composer,
// lightbox, message menu and drop zone. Every text from a message or a user is put in as DOM text.
import { createSignal, Show, type JSX } from 'solid-js';
import type { Message } from '@shared/records';
import { Slot } from '../../core/registry';
import { clearChatError, messagesStore } from '../state';
import { attachAll } from './common';
import { ChatHeader } from './chat-header';
import { Composer } from './composer';
import { DropOverlay } from './drop-overlay';
import { Lightbox } from './lightbox';
import { MessageList } from './message-list';
import { menuAt, MessageMenu, type MenuAt } from './message-menu';
import { PendingAttachmentsBar } from './pending-attachments-bar';
import { ReplyBar } from './reply-bar';

const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');

export function ChatView() {
  const [search, setSearch] = createSignal('');
  const [dragging, setDragging] = createSignal(false);
  const [menu, setMenu] = createSignal<MenuAt | null>(null);
  const openMenu = (e: MouseEvent, msg: Message) => {
    e.preventDefault();
    setMenu(menuAt(e, msg));
  };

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
      <MessageList search={search()} onMenu={openMenu} />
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
      <MessageMenu at={menu()} onClose={() => setMenu(null)} />
      <Show when={dragging()}>
        <DropOverlay />
      </Show>
    </main>
  );
}
