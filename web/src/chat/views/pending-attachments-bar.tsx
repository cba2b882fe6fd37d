import { For, Show } from 'solid-js';
import { messagesStore } from '../state';
import { removePendingAttachment } from '../composer';
import { formatSize, isImage, shownFileName } from '../text';
import { url } from './common';

export function PendingAttachmentsBar() {
  return (
    <Show when={messagesStore.pendingAttachments.length || messagesStore.isUploading}>
      <div aria-label="المرفقات قيد الإرسال" class="mx-4 flex flex-wrap items-center gap-2 bg-surface-2 px-3 py-2" data-testid="pending-bar">
        <For each={messagesStore.pendingAttachments}>
          {(a, i) => (
            <div class="flex items-center gap-2 rounded-md border border-line bg-surface-1 px-2 py-1 text-xs" data-testid="pending-attachment">
              <Show when={isImage(a) && url(a)} fallback={<span>📄</span>}>
                <img src={url(a)} alt="" class="h-8 w-8 rounded object-cover" />
              </Show>
              <span class="max-w-40 truncate" title={shownFileName(a.fileName)} dir="auto">
                {shownFileName(a.fileName)}
              </span>
              <span class="text-fg-3" dir="ltr" data-testid="pending-size">
                {formatSize(a.size)}
              </span>
              <button type="button" title="إزالة المرفق" aria-label="إزالة المرفق" onClick={() => removePendingAttachment(i())}>
                ✕
              </button>
            </div>
          )}
        </For>
        <Show when={messagesStore.isUploading}>
          <span class="animate-pulse text-xs text-fg-3">جارٍ الرفع...</span>
        </Show>
      </div>
    </Show>
  );
}
