import { createMemo, For, Show } from 'solid-js';
import { uiStore } from '../../core/stores/ui';
import { isMentionToken, messagePieces } from '../text';
import { me } from './common';

export const TEXT_CUT = 'الرسالة أطول من أن تُعرض كاملة؛ «نسخ النص» من قائمتها ينسخها كلها.';

/**
 * The message text as runs of text and mention chips, line breaks kept by the paragraph's style.
 * Its direction is always the text's own ("Hello!" never reads "!Hello" in the Arabic interface);
 * the per-message setting decides only whether it also takes its own side or the list's.
 */
export function MessageBody(props: { text: string }) {
  const body = createMemo(() => messagePieces(props.text));
  return (
    <>
      <p
        class="select-text whitespace-pre-wrap break-words"
        dir="auto"
        style={{ 'text-align': uiStore.perMessageDir ? undefined : uiStore.locale === 'ar' ? 'right' : 'left' }}
        data-testid="message-text"
      >
        <For each={body().pieces}>
          {(p) =>
            p.kind === 'text' ? (
              p.text
            ) : (
              <span
                dir="ltr"
                class="rounded px-0.5 font-medium"
                classList={{ 'bg-gold/20 text-gold': isMentionToken(p.text, me()), 'bg-accent/15 text-accent': !isMentionToken(p.text, me()) }}
              >
                {p.text}
              </span>
            )
          }
        </For>
      </p>
      <Show when={body().cut}>
        <p class="text-xs text-fg-3" data-testid="message-cut">
          {TEXT_CUT}
        </p>
      </Show>
    </>
  );
}
