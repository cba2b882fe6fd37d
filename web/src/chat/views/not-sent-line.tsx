import { Show } from 'solid-js';
import { discardUnsent, retrySend, TEXT_NOT_SENT, unsentRow } from '../outbox';

/** Under a message whose send failed: why, and retry or discard (neither while an attempt is on its way). */
export function NotSentLine(props: { id: string }) {
  const busy = () => !!unsentRow(props.id)?.sending;
  return (
    <div class="mt-1 flex items-center gap-2 text-xs text-danger" data-testid="not-sent">
      <span>{TEXT_NOT_SENT}</span>
      <Show when={unsentRow(props.id)?.reason}>
        <span dir="auto" class="min-w-0 truncate" data-testid="not-sent-reason">
          {unsentRow(props.id)?.reason}
        </span>
      </Show>
      <button type="button" class="underline disabled:opacity-50" disabled={busy()} onClick={() => void retrySend(props.id)} data-testid="retry-send">
        إعادة المحاولة
      </button>
      <button type="button" class="underline disabled:opacity-50" disabled={busy()} onClick={() => discardUnsent(props.id)} data-testid="discard-unsent">
        تجاهل
      </button>
    </div>
  );
}
