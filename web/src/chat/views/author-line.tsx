import { Show } from 'solid-js';
import type { Message } from '@shared/records';
import { formatMessageTime } from '../../core/stores/ui';
import { activeServer } from '../../community/nav';
import { hasShield } from '../../community/members';
import { authorName, inDm, member, showProfile } from './common';

/** The first row of a group: the author's name in the role colour, the owner's or a manager's badge, the time. */
export function AuthorLine(props: { msg: Message }) {
  const badge = () => {
    if (inDm()) return null;
    if (activeServer()?.ownerId && activeServer()!.ownerId === props.msg.authorId) return 'owner';
    const mem = member(props.msg);
    if (mem && hasShield(mem)) return 'admin';
    return null;
  };
  return (
    <div class="flex items-baseline gap-2">
      <button
        type="button"
        class="font-semibold hover:underline"
        style={{ color: member(props.msg)?.roleColor }}
        onClick={() => showProfile(props.msg)}
        data-testid="message-author"
        dir="auto"
      >
        {authorName(props.msg)}
      </button>
      <Show when={badge()}>{(b) => (b() === 'owner' ? <span title="مالك السيرفر">👑</span> : <span title="مشرف">🛡️</span>)}</Show>
      <span class="text-xs text-fg-3">{formatMessageTime(props.msg.createdAt)}</span>
    </div>
  );
}
