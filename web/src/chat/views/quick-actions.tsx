import { For, Show } from 'solid-js';
import type { Message } from '@shared/records';
import { canManageMessages } from '../../community/nav';
import { deleteMessage, toggleReaction } from '../messages';
import { startReply } from '../composer';
import { inDm, me } from './common';

export const QUICK_REACTIONS = ['👍', '❤️', '😂', '🔥'];
export const MENU_REACTIONS = ['👍', '❤️', '😂', '🔥', '🎉', '🚀', '👀', '💯', '👏', '💩'];

/** The toolbar a row shows under the pointer or the focus: quick reactions, the reaction picker, reply and delete. */
export function QuickActions(props: { msg: Message; picking: boolean; onPicking: (open: boolean) => void }) {
  const isAuthor = () => !!me()?.id && props.msg.authorId === me()!.id;
  const mayDelete = () => isAuthor() || (!inDm() && canManageMessages());
  return (
    <div
      class="absolute -top-3 end-2 hidden items-center gap-0.5 rounded-md border border-line bg-surface-1 px-1 shadow group-hover:flex group-focus-within:flex"
      aria-label="إجراءات الرسالة السريعة"
    >
      <For each={QUICK_REACTIONS}>
        {(e) => (
          <button type="button" class="px-1" title={e} aria-label={`تفاعل ${e}`} onClick={() => void toggleReaction(props.msg.id, e)}>
            {e}
          </button>
        )}
      </For>
      <button type="button" class="px-1" title="إضافة تفاعل" onClick={() => props.onPicking(!props.picking)}>
        ☺
      </button>
      <button type="button" class="px-1" title="رد مع اقتباس" data-testid="reply" onClick={() => startReply(props.msg)}>
        ↩
      </button>
      <Show when={mayDelete()}>
        <button type="button" class="px-1 text-danger" title="حذف الرسالة" data-testid="delete" onClick={() => void deleteMessage(props.msg.id)}>
          🗑
        </button>
      </Show>
      <Show when={props.picking}>
        <div class="absolute top-7 end-0 z-10 flex gap-0.5 rounded-md border border-line bg-surface-1 p-1 shadow" aria-label="اختر تفاعلاً">
          <For each={MENU_REACTIONS}>
            {(e) => (
              <button type="button" class="px-1" onClick={() => (props.onPicking(false), void toggleReaction(props.msg.id, e))}>
                {e}
              </button>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
