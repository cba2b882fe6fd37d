import { Show } from 'solid-js';
import { tellCall, voiceStore } from '../store';

/** What the call's last action said (a refused share, a failed mute), where the call is shown. */
export function VoiceNotice() {
  return (
    <Show when={voiceStore.stageNotice}>
      {(notice) => (
        <div
          role="status"
          data-testid="voice-notice"
          class="mx-4 mt-2 flex items-center gap-2 rounded-md px-3 py-1.5 text-sm"
          classList={{ 'bg-danger/15 text-danger': notice().tone === 'error', 'bg-gold/15 text-gold': notice().tone === 'info' }}
        >
          <span class="flex-1">{notice().text}</span>
          <button type="button" aria-label="إغلاق" class="text-xs opacity-70 hover:opacity-100" onClick={() => tellCall('')}>
            ✕
          </button>
        </div>
      )}
    </Show>
  );
}
