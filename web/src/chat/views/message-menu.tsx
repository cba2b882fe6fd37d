// A message's menu (right click): reply, copy its text or id, delete it.
import { createEffect, on, onCleanup, onMount, Show } from 'solid-js';
import type { Message } from '@shared/records';
import { canManageMessages } from '../../community/nav';
import { menuPosition } from '../../community/members';
import { writeClipboard } from '../../community/report';
import { deleteMessage } from '../messages';
import { messageHistory } from '../state';
import { startReply } from '../composer';
import { unsentRow } from '../outbox';
import { inDm, me } from './common';

const MENU_W = 220;
const MENU_H = 240;

export interface MenuAt {
  x: number;
  y: number;
  msg: Message;
}

/** The menu of a message at the pointer of this right click, kept inside the window. */
export function menuAt(e: MouseEvent, msg: Message): MenuAt {
  return { ...menuPosition(e.clientX, e.clientY, window.innerWidth, window.innerHeight, MENU_W, MENU_H), msg };
}

export function MessageMenu(props: { at: MenuAt | null; onClose: () => void }) {
  // A message taken out of the list (here or by another user) takes its menu with it.
  createEffect(() => {
    const m = props.at;
    if (m && !messageHistory.list().has(m.msg.id)) props.onClose();
  });
  // The menu takes the focus each time it opens, so Escape closes it without a Tab first.
  let menuEl: HTMLDivElement | undefined;
  createEffect(
    on(
      () => props.at,
      (m) => m && queueMicrotask(() => menuEl?.focus()),
    ),
  );
  onMount(() => {
    const onClick = (e: MouseEvent) => {
      if (!(e.target as HTMLElement | null)?.closest?.('[data-message-menu]')) props.onClose();
    };
    window.addEventListener('click', onClick);
    onCleanup(() => window.removeEventListener('click', onClick));
  });
  const copy = (text: string) => void writeClipboard(text);
  // Keyed: an item reads its message after closing the menu; another right-click makes it anew.
  return (
    <Show when={props.at} keyed>
      {(m) => (
        <div
          ref={menuEl}
          role="menu"
          data-message-menu=""
          tabIndex={-1}
          class="fixed z-40 w-52 rounded-md border border-line bg-surface-1 p-1 text-sm shadow"
          style={{ left: `${m.x}px`, top: `${m.y}px` }}
          onKeyDown={(e) => e.key === 'Escape' && props.onClose()}
        >
          <button
            type="button"
            role="menuitem"
            class="block w-full rounded px-2 py-1 text-start hover:bg-surface-3"
            onClick={() => (props.onClose(), startReply(m.msg))}
          >
            رد مع اقتباس
          </button>
          <button
            type="button"
            role="menuitem"
            class="block w-full rounded px-2 py-1 text-start hover:bg-surface-3"
            onClick={() => (props.onClose(), m.msg.content && copy(m.msg.content!))}
          >
            نسخ النص
          </button>
          <button
            type="button"
            role="menuitem"
            class="block w-full rounded px-2 py-1 text-start hover:bg-surface-3"
            onClick={() => (props.onClose(), copy(m.msg.id))}
          >
            نسخ معرف الرسالة
          </button>
          <Show when={m.msg.authorId === me()?.id || (!inDm() && canManageMessages())}>
            <hr class="my-1 border-line" />
            <button
              type="button"
              role="menuitem"
              class="block w-full rounded px-2 py-1 text-start text-danger hover:bg-surface-3 disabled:opacity-50"
              disabled={!!unsentRow(m.msg.id)?.sending}
              onClick={() => (props.onClose(), void deleteMessage(m.msg.id))}
            >
              حذف الرسالة
            </button>
          </Show>
        </div>
      )}
    </Show>
  );
}
