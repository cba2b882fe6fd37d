// The direct-message list of the sidebar.
import { createSignal, For, Show } from 'solid-js';
import { Avatar } from '../../core/ui/primitives';
import { navStore, selectDmThread, setNavStore } from '../nav';
import { openDmWithUser } from '../friends';

export function DmList() {
  const [filter, setFilter] = createSignal('');
  let field: HTMLInputElement | undefined;
  const shown = () => {
    const q = filter().toLowerCase();
    if (!q.trim()) return navStore.dmThreads;
    return navStore.dmThreads.filter((t) => (t.peerDisplayName ?? '').toLowerCase().includes(q) || (t.peerUsername ?? '').toLowerCase().includes(q));
  };
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto p-2" data-testid="dm-list">
      <form
        class="relative"
        onSubmit={(e) => {
          e.preventDefault();
          const text = filter().trim();
          if (!text) return;
          setNavStore('dmTargetUsername', text);
          setFilter('');
          void openDmWithUser();
        }}
      >
        <input
          ref={field}
          dir="auto"
          data-testid="dm-search"
          placeholder="ابحث عن محادثة أو ابدأ واحدة..."
          class="h-8 w-full rounded-md bg-surface-0 px-2 text-sm"
          value={filter()}
          onInput={(e) => setFilter(e.currentTarget.value)}
        />
        <Show when={filter()}>
          <button type="button" aria-label="مسح البحث" class="absolute end-2 top-1.5 text-fg-3" onClick={() => setFilter('')}>
            ✕
          </button>
        </Show>
      </form>
      <button
        type="button"
        data-testid="dm-friends"
        aria-current={!navStore.activeDmThreadId ? 'true' : undefined}
        onClick={() => setNavStore('activeDmThreadId', null)}
        class="flex items-center gap-2 rounded-md px-2 py-2 text-start"
        classList={{ 'bg-surface-4 text-fg': !navStore.activeDmThreadId, 'text-fg-2 hover:bg-surface-3': !!navStore.activeDmThreadId }}
      >
        👥 الأصدقاء
      </button>
      <div class="mt-2 flex items-center justify-between px-2 text-xs font-semibold text-fg-3">
        الرسائل المباشرة
        <button type="button" title="إنشاء رسالة خاصة" aria-label="إنشاء رسالة خاصة" onClick={() => field?.focus()}>
          +
        </button>
      </div>
      <For each={shown()} fallback={<p class="px-2 text-sm text-fg-3">لا توجد محادثات خاصة حالياً</p>}>
        {(t) => (
          <button
            type="button"
            data-testid="dm-thread"
            aria-current={navStore.activeDmThreadId === t.id ? 'true' : undefined}
            onClick={() => selectDmThread(t.id)}
            class="flex items-center gap-2 rounded-md px-2 py-1.5 text-start"
            classList={{ 'bg-surface-4 text-fg': navStore.activeDmThreadId === t.id, 'text-fg-2 hover:bg-surface-3': navStore.activeDmThreadId !== t.id }}
          >
            <Avatar src={t.peerAvatarColor} name={t.peerDisplayName || t.peerUsername} size="sm" status="online" />
            <span class="min-w-0">
              <span class="block truncate text-sm" dir="auto">
                {t.peerDisplayName || t.peerUsername}
              </span>
              <span class="block truncate text-xs text-fg-3" dir="ltr">
                @{t.peerUsername}
              </span>
            </span>
          </button>
        )}
      </For>
    </div>
  );
}
