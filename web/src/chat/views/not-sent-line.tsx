import { Show } from 'solid-js';
import { discardUnsent, messagesStore, retrySend, TEXT_NOT_SENT } from '../messages';

/** Under a message whose send failed: why, and retry or discard. */
export function NotSentLine(props: { id: string }) {
  return (
    <div class="mt-1 flex items-center gap-2 text-xs text-danger" data-testid="not-sent">
      <span>{TEXT_NOT_SENT}</span>
      <Show when={messagesStore.unsent[props.id]?.reason}>
        <span dir="auto" class="min-w-0 truncate" data-testid="not-sent-reason">
          {messagesStore.unsent[props.id]?.reason}
        </span>
      </Show>
      <button
        type="button"
        class="underline disabled:opacity-50"
        disabled={!!messagesStore.unsent[props.id]?.sending}
        onClick={() => void retrySend(props.id)}
        data-testid="retry-send"
      >
        إعادة المحاولة
      </button>
      <button type="button" class="underline" onClick={() => discardUnsent(props.id)}>
        تجاهل
      </button>
    </div>
  );
}
