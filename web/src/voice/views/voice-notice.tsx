import { Show } from 'solid-js';
import { setUiStore, uiStore } from '../../core/stores/ui';

/** The last error or notice of a voice action, where the call is shown. */
export function VoiceNotice() {
  return (
    <Show when={uiStore.errorMessage || uiStore.infoMessage}>
      <div
        role="status"
        data-testid="voice-notice"
        class="mx-4 mt-2 flex items-center gap-2 rounded-md px-3 py-1.5 text-sm"
        classList={{ 'bg-danger/15 text-danger': !!uiStore.errorMessage, 'bg-gold/15 text-gold': !uiStore.errorMessage }}
      >
        <span class="flex-1">{uiStore.errorMessage || uiStore.infoMessage}</span>
        <button type="button" aria-label="إغلاق" class="text-xs opacity-70 hover:opacity-100" onClick={() => setUiStore({ errorMessage: '', infoMessage: '' })}>
          ✕
        </button>
      </div>
    </Show>
  );
}
