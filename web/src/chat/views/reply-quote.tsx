import type { Message } from '@shared/records';
import { QUOTE_TEXT_SHOWN, shownPart } from '../text';
import { authorName, member, showProfile } from './common';

/** The line above a reply naming the message it answers; a click on its text goes there. */
export function ReplyQuote(props: { msg: Message; onJump: (id: string) => void }) {
  return (
    <div class="mb-0.5 flex items-center gap-1 text-xs text-fg-3" data-testid="reply-quote">
      <span>↩</span>
      <button type="button" class="font-semibold" style={{ color: member(props.msg)?.roleColor }} onClick={() => showProfile(props.msg)} dir="auto">
        {authorName(props.msg)}
      </button>
      <button type="button" class="truncate hover:text-fg" title="الانتقال إلى الرسالة الأصلية" onClick={() => props.onJump(props.msg.id)} dir="auto">
        {shownPart(props.msg.content ?? '', QUOTE_TEXT_SHOWN) || 'مرفق ملف'}
      </button>
    </div>
  );
}
