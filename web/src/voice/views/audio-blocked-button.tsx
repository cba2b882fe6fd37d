// The click the engine waits for before it plays the call's audio.
import { Show } from 'solid-js';
import { enableAudioPlayback, voiceStore } from '../voice';

const TEXT_ENABLE_AUDIO = 'انقر لتفعيل الصوت (Click to enable audio)';

export function AudioBlockedButton() {
  return (
    <Show when={voiceStore.audioBlocked && voiceStore.telemetry.connected}>
      <button
        type="button"
        data-testid="enable-audio"
        class="rounded-md bg-gold px-3 py-1 text-xs font-semibold text-black"
        onClick={() => void enableAudioPlayback()}
      >
        {TEXT_ENABLE_AUDIO}
      </button>
    </Show>
  );
}
