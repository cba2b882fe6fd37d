import { Show } from 'solid-js';
import type { Attachment } from '@shared/records';
import { openLightbox } from '../messages';
import { isAudio, isImage, shownFileName } from '../text';
import { url } from './common';
import { InlineFile } from './inline-file';
import { VoiceMessagePlayer } from './voice-message-player';

export function AttachmentView(props: { a: Attachment }) {
  const u = () => url(props.a);
  const inline = () => /^data:/i.test(props.a.url ?? '');
  return (
    <Show
      when={u()}
      fallback={
        <Show when={inline()}>
          <InlineFile a={props.a} />
        </Show>
      }
    >
      <Show
        when={isImage(props.a)}
        fallback={
          <Show
            when={isAudio(props.a)}
            fallback={
              <Show when={!inline()} fallback={<InlineFile a={props.a} />}>
                <a
                  href={u()}
                  target="_blank"
                  rel="noopener noreferrer"
                  download={props.a.fileName || 'file'}
                  class="flex max-w-xs items-center gap-2 rounded-lg border border-line bg-surface-2 px-3 py-2 text-sm hover:border-accent"
                  data-testid="attachment-file"
                >
                  <span>📄</span>
                  <span class="truncate" dir="auto">
                    {shownFileName(props.a.fileName) || 'ملف مرفق'}
                  </span>
                  <span class="text-xs text-fg-3" dir={props.a.size ? 'ltr' : undefined} data-testid="attachment-size">
                    {props.a.size ? `${Math.round(props.a.size / 1024)} KB` : 'تنزيل'}
                  </span>
                </a>
              </Show>
            }
          >
            <VoiceMessagePlayer src={u()} />
          </Show>
        }
      >
        <button type="button" class="block overflow-hidden rounded-lg border border-line" title="عرض الصورة بحجم كامل" onClick={() => openLightbox(u())}>
          <img
            src={u()}
            alt={shownFileName(props.a.fileName) || 'صورة مرفقة'}
            loading="lazy"
            class="max-h-72 max-w-xs object-contain"
            data-testid="attachment-image"
          />
        </button>
      </Show>
    </Show>
  );
}
