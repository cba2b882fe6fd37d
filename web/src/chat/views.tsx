// The text chat area (filled out by the chat views).
import { For, Show } from 'solid-js';
import { dict, formatMessageTime, uiStore } from '../core/stores/ui';
import { Avatar } from '../core/ui/primitives';
import { messagesStore } from './messages';

export function ChatView() {
  return (
    <main class="flex min-w-0 flex-1 flex-col bg-surface-3" data-drop-zone>
      <div class="flex-1 overflow-y-auto p-4" classList={{ 'space-y-1': uiStore.density === 'compact', 'space-y-3': uiStore.density === 'cozy' }}>
        <Show when={messagesStore.messages.length === 0}>
          <p class="py-10 text-center text-fg-3">{dict().noMessagesHint}</p>
        </Show>
        <For each={messagesStore.messages}>
          {(m) => (
            <div class="flex gap-3">
              <Avatar src={m.authorAvatarColor} name={m.authorDisplayName || m.authorUsername} />
              <div class="min-w-0">
                <div class="flex items-baseline gap-2">
                  <span class="font-semibold">{m.authorDisplayName || m.authorUsername}</span>
                  <span class="text-xs text-fg-3">{formatMessageTime(m.createdAt)}</span>
                </div>
                <p class="select-text whitespace-pre-wrap break-words" dir={uiStore.perMessageDir ? 'auto' : undefined}>
                  {m.content}
                </p>
              </div>
            </div>
          )}
        </For>
      </div>
      <Show when={messagesStore.typingBanner}>
        <div class="px-4 pb-1 text-xs text-fg-3">{messagesStore.typingBanner}</div>
      </Show>
    </main>
  );
}
