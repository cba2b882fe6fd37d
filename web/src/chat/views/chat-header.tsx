import { For, Show } from 'solid-js';
import { Slot } from '../../core/registry';
import { openConversationTitle } from '../title';
import { inDm } from './common';

export function ChatHeader(props: { searchQuery: string; onSearchChange: (q: string) => void }) {
  return (
    <header class="flex h-12 shrink-0 items-center gap-3 border-b border-line px-4">
      <h2 class="truncate font-semibold" data-testid="chat-title" dir="auto">
        {openConversationTitle()}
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
          <Slot name="chatHeader" />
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
