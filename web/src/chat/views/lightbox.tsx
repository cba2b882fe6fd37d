import { createEffect, Show } from 'solid-js';
import { closeLightbox } from '../messages';
import { messagesStore } from '../state';

export function Lightbox() {
  let dialog!: HTMLDivElement;
  createEffect(() => messagesStore.lightboxImageUrl && queueMicrotask(() => dialog?.focus()));
  return (
    <Show when={messagesStore.lightboxImageUrl}>
      {(u) => (
        <div
          ref={dialog}
          role="dialog"
          aria-label="عرض الصورة بحجمها الكامل"
          tabIndex={-1}
          class="window-layer z-50 flex flex-col items-center justify-center gap-3 bg-black/85"
          data-testid="lightbox"
          onClick={(e) => e.target === e.currentTarget && closeLightbox()}
          onKeyDown={(e) => e.key === 'Escape' && closeLightbox()}
        >
          <img src={u()} alt="صورة مكبرة" class="max-h-[85vh] max-w-[90vw] object-contain" />
          <div class="flex gap-3">
            <a href={u()} download="" target="_blank" rel="noopener noreferrer" class="rounded bg-surface-2 px-3 py-1">
              تحميل الصورة
            </a>
            <button type="button" title="إغلاق" aria-label="إغلاق" class="rounded bg-surface-2 px-3 py-1" onClick={closeLightbox}>
              ✕
            </button>
          </div>
        </div>
      )}
    </Show>
  );
}
