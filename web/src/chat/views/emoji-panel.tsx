import { For } from 'solid-js';

export const QUICK_EMOJIS = ['😀', '😂', '🥹', '😍', '🔥', '🎉', '👍', '❤️', '🇸🇦', '🎮', '🚀', '💯'];

/** The composer's quick emojis. */
export function EmojiPanel(props: { onPick: (emoji: string) => void }) {
  return (
    <div class="absolute bottom-full mb-1 rounded-md border border-line bg-surface-1 p-2 shadow end-4">
      <div class="mb-1 text-xs text-fg-3">رموز سريعة</div>
      <div class="grid grid-cols-6 gap-1">
        <For each={QUICK_EMOJIS}>
          {(e) => (
            <button type="button" class="text-lg" onClick={() => props.onPick(e)}>
              {e}
            </button>
          )}
        </For>
      </div>
    </div>
  );
}
