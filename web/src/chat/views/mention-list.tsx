// Whom a mention being typed may name: @everyone, @here and the open server's members, five at most.
import { createMemo, For, Show } from 'solid-js';
import { navStore } from '../../community/nav';
import { messagesStore } from '../state';
import { avatarInitial } from '../../core/ui/safe';

/** A mention being typed at the end of the draft. */
export const MENTION_AT_END = /@([A-Za-z0-9_\-\u0600-\u06FF]*)$/;

export function MentionList(props: { onPick: (username: string) => void }) {
  const query = () => {
    const m = MENTION_AT_END.exec(messagesStore.draftMessage);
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
  return (
    <Show when={candidates().length}>
      <div aria-label="قائمة الإشارات" class="absolute bottom-full mb-1 w-72 rounded-md border border-line bg-surface-1 p-1 shadow" data-testid="mentions">
        <div class="px-2 py-1 text-xs text-fg-3">الأعضاء المقترحون للإشارة</div>
        <For each={candidates()}>
          {(c) => (
            <button
              type="button"
              class="flex w-full items-center gap-2 rounded px-2 py-1 text-start hover:bg-surface-3"
              onClick={() => props.onPick(c.username)}
            >
              <span class="flex h-6 w-6 items-center justify-center rounded-full text-xs text-white" style={{ 'background-color': c.color }}>
                {avatarInitial(c.displayName)}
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
  );
}
