// The message list: the button for older messages, the loading and empty states, and the drawn rows.
import { createMemo, createSelector, ErrorBoundary, For, Show } from 'solid-js';
import type { Message } from '@shared/records';
import { dict } from '../../core/stores/ui';
import { loadOlderMessages } from '../reads';
import { messageHistory, messagesStore } from '../state';
import { unsentHere } from '../outbox';
import type { MessageSeq } from '../history';
import { searchMessages } from '../text';
import { createGroupStarts } from '../groups';
import { createMessageWindow } from './message-window';
import { MessageItem } from './message-item';
import { rowFailed } from './row-failed';

export function MessageList(props: { search: string; onMenu: (e: MouseEvent, m: Message) => void }) {
  // The held list changes in place: hand on every change.
  const shown = createMemo((): MessageSeq => searchMessages(messageHistory.list(), props.search), undefined, { equals: false });
  const opensGroup = createGroupStarts(() => shown());
  // Only rows whose reply is not embedded look the replied message up (and follow the list for it).
  // Rows ask whether they were not sent through one selector: reading the record by each row's id
  // would leave a store signal behind for every message ever drawn.
  const unsentIds = createMemo(() => new Set(Object.keys(unsentHere())));
  const isUnsent = createSelector(unsentIds, (id: string, ids: ReadonlySet<string>) => ids.has(id));
  const replied = (m: Message): Message | null => m.replyTo ?? (m.replyToId ? (messageHistory.list().get(m.replyToId) ?? null) : null);
  const win = createMessageWindow(
    () => shown(),
    () => props.search,
  );

  return (
    <div ref={win.ref} class="relative flex-1 overflow-y-auto px-2 py-4 [overflow-anchor:none]" data-testid="message-list" onScroll={win.onScroll}>
      <Show when={messagesStore.hasMoreMessages && win.range().start === 0}>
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
      <Show when={props.search.trim() && messageHistory.list().length > 0 && shown().length === 0}>
        <div class="py-10 text-center">
          <h3 class="text-lg font-semibold">لا توجد رسائل مطابقة</h3>
          <p class="text-fg-3">
            لم يتم العثور على أي نتائج لكلمة البحث "<bdi>{props.search}</bdi>"
          </p>
        </div>
      </Show>
      <For each={win.visible()}>
        {(m) => {
          const repliedMsg = createMemo(() => replied(m));
          // A row that cannot be drawn stands alone: the list and the other rows go on.
          return (
            <ErrorBoundary fallback={(err) => rowFailed(m.id, err)}>
              <MessageItem
                msg={m}
                first={opensGroup(m.id) || !!repliedMsg()}
                unsent={isUnsent(m.id)}
                repliedMsg={repliedMsg()}
                onJump={win.jump}
                onMenu={props.onMenu}
              />
            </ErrorBoundary>
          );
        }}
      </For>
    </div>
  );
}
