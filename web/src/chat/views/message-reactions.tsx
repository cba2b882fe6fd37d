import { createMemo, For, Show } from 'solid-js';
import type { Message } from '@shared/records';
import { toggleReaction } from '../messages';
import { shownReactions } from '../text';
import { me } from './common';

/** A message's reactions, each a button that adds or takes back the own one, and how many more there are. */
export function MessageReactions(props: { msg: Message }) {
  const reactionRow = createMemo(() => shownReactions(props.msg.reactions));
  const reactions = () => reactionRow().shown;
  return (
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
  );
}
