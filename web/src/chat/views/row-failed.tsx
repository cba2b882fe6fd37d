import type { JSX } from 'solid-js';

export const TEXT_ROW_FAILED = 'تعذّر عرض هذه الرسالة.';

/** What stands in a row that could not be drawn. */
export function rowFailed(id: string, error: unknown): JSX.Element {
  console.error(`message ${id} could not be drawn:`, error);
  return (
    <div id={`msg-${id}`} data-testid="message-row-failed" data-message-id={id} class="px-2 py-0.5 text-xs text-fg-3">
      {TEXT_ROW_FAILED}
    </div>
  );
}
