// One confirmation at a time, asked in the window's own dialog.
import { createStore } from 'solid-js/store';

const [state, setConfirmStore] = createStore({ open: false, text: '', confirmLabel: '' });
export { state as confirmStore };

let pending: ((ok: boolean) => void) | null = null;

/** Asks the user; resolves false when refused, dismissed or replaced by another question. */
export function confirmAction(text: string, confirmLabel = 'تأكيد'): Promise<boolean> {
  pending?.(false);
  setConfirmStore({ open: true, text, confirmLabel });
  return new Promise((resolve) => {
    pending = resolve;
  });
}

export function answerConfirm(ok: boolean): void {
  const p = pending;
  pending = null;
  setConfirmStore({ open: false, text: '', confirmLabel: '' });
  p?.(ok);
}
