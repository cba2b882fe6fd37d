// Pieces the community views share: the confirmation dialog and pointer menus.
import { createEffect, onCleanup, Show, type ParentProps } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Button, Modal } from '../../core/ui/primitives';
import { answerConfirm, confirmStore } from '../confirm';

export function ConfirmDialog() {
  return (
    <Modal open={confirmStore.open} onclose={() => answerConfirm(false)} title="تأكيد" maxWidth="sm" data-testid="confirm-dialog">
      <p class="mb-4 whitespace-pre-wrap text-sm text-fg-2" dir="auto">
        {confirmStore.text}
      </p>
      <div class="flex justify-end gap-2">
        <Button onclick={() => answerConfirm(false)} data-testid="confirm-cancel">
          إلغاء
        </Button>
        <Button variant="danger" onclick={() => answerConfirm(true)} data-testid="confirm-ok">
          {confirmStore.confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}

/** A menu at a window position; a click elsewhere or Escape while it has focus closes it. */
export function PointerMenu(props: ParentProps<{ x: number; y: number; onClose: () => void; label: string; 'data-testid'?: string }>) {
  let el: HTMLDivElement | undefined;
  createEffect(() => {
    const away = (e: MouseEvent) => {
      if (el && e.target instanceof Node && el.contains(e.target)) return;
      props.onClose();
    };
    window.addEventListener('mousedown', away, true);
    onCleanup(() => window.removeEventListener('mousedown', away, true));
    queueMicrotask(() => el?.focus());
  });
  return (
    <Portal>
      <div
        ref={el}
        role="menu"
        aria-label={props.label}
        tabindex="-1"
        data-testid={props['data-testid']}
        class="fixed z-50 min-w-[200px] rounded-lg border border-line-strong bg-surface-0 p-1 shadow-modal outline-none"
        style={{ left: `${props.x}px`, top: `${props.y}px` }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.stopPropagation();
            props.onClose();
          }
        }}
      >
        {props.children}
      </div>
    </Portal>
  );
}

export function MenuItem(props: ParentProps<{ onSelect: () => void; danger?: boolean; 'data-testid'?: string }>) {
  return (
    <button
      type="button"
      role="menuitem"
      data-testid={props['data-testid']}
      class="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-start text-sm hover:bg-surface-3"
      classList={{ 'text-danger': !!props.danger, 'text-fg-2': !props.danger }}
      onClick={() => props.onSelect()}
    >
      {props.children}
    </button>
  );
}

export const MenuSeparator = () => <div role="separator" class="my-1 h-px bg-line" />;

export function ErrorBox(props: { text: string; 'data-testid'?: string }) {
  return (
    <Show when={props.text}>
      <div role="alert" data-testid={props['data-testid']} class="rounded-md bg-danger/15 px-3 py-2 text-sm text-danger" dir="auto">
        {props.text}
      </div>
    </Show>
  );
}
