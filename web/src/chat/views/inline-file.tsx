import type { Attachment } from '@shared/records';
import { formatSize, shownFileName } from '../text';

export const TEXT_INLINE_FILE = 'لم يُرفع هذا الملف إلى الخدمة، فلا يمكن فتحه ولا حفظه.';

/** A file carried whole in its message that is no picture or sound: named, but nothing can open it. */
export function InlineFile(props: { a: Attachment }) {
  return (
    <span
      class="flex max-w-xs items-center gap-2 rounded-lg border border-line bg-surface-2 px-3 py-2 text-sm"
      title={TEXT_INLINE_FILE}
      data-testid="attachment-inline-file"
    >
      <span>📄</span>
      <span class="truncate" dir="auto">
        {shownFileName(props.a.fileName) || 'ملف مرفق'}
      </span>
      <span class="text-xs text-fg-3" dir="ltr" data-testid="attachment-size">
        {formatSize(props.a.size)}
      </span>
    </span>
  );
}
