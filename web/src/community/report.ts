// How community actions report what went wrong, and the small checks they share.
import { errorText } from '../core/native';
import { notify } from '../core/stores/notifications';
import { setUiStore } from '../core/stores/ui';

export const TEXT_FAILED_TITLE = 'تعذّر إكمال العملية';
export const TEXT_BAD_REPLY = 'ردّ غير متوقع من الخادم.';

/** Puts the failure where the dialogs show it and, since no dialog may be open, also in a toast. */
export function reportFailure(e: unknown): void {
  const text = typeof e === 'string' ? e : errorText(e);
  setUiStore('errorMessage', text);
  notify(TEXT_FAILED_TITLE, text);
}

/** A list reply, or a failure: a reply of another shape is the service's fault, not an empty list. */
export function asList<T>(value: unknown): T[] {
  if (!Array.isArray(value)) throw new Error(TEXT_BAD_REPLY);
  return value.filter((v) => typeof v === 'object' && v !== null) as T[];
}

/** A record with a text id, or a failure. */
export function asRecord<T extends { id: string }>(value: unknown): T {
  if (
    typeof value !== 'object' ||
    value === null ||
    Array.isArray(value) ||
    typeof (value as { id?: unknown }).id !== 'string' ||
    !(value as { id: string }).id
  ) {
    throw new Error(TEXT_BAD_REPLY);
  }
  return value as T;
}

/** Writes text to the clipboard; true only when the clipboard took it. */
export async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (typeof navigator === 'undefined' || !navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
