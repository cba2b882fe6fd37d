import { Show } from 'solid-js';
import { cancelReply } from '../composer';
import { messagesStore } from '../state';
import { QUOTE_TEXT_SHOWN, shownPart } from '../text';

export function ReplyBar() {
  return (
    <Show when={messagesStore.replyingToMessage}>
      {(m) => (
        <div role="status" aria-label="رد على رسالة" class="mx-4 flex items-center gap-2 rounded-t-md bg-surface-2 px-3 py-1.5 text-sm" data-testid="reply-bar">
          <span>↩ الرد على</span>
          <span class="font-semibold" dir="auto">
            @{m().authorDisplayName || m().authorUsername}
          </span>
          <span class="truncate text-fg-3" dir="auto">
            {shownPart(m().content ?? '', QUOTE_TEXT_SHOWN) || 'مرفق'}
          </span>
          <button type="button" class="ms-auto" title="إلغاء الرد" aria-label="إلغاء الرد" onClick={cancelReply}>
            ✕
          </button>
        </div>
      )}
    </Show>
  );
}
