// What voice adds to the chat view: the header's member-list button (the theatre hides the list)
// and, in a call, the strip that names the call and leads back to its stage.
import { showVoiceView } from '../community/nav';
import { callChannel, setVoiceStore, TEXT_RECONNECTING_LABEL, voiceStore } from './voice';

export function MembersToggle() {
  return (
    <button
      type="button"
      class="px-1.5"
      aria-label="قائمة الأعضاء"
      title={voiceStore.theaterMode ? 'إظهار الأعضاء' : 'إخفاء الأعضاء'}
      aria-pressed={!voiceStore.theaterMode}
      onClick={() => setVoiceStore('theaterMode', !voiceStore.theaterMode)}
    >
      👥
    </button>
  );
}

export function CallStrip() {
  return (
    <div class="flex items-center gap-2 border-b border-line bg-ok/10 px-4 py-1 text-sm" data-testid="call-strip">
      <span>
        {voiceStore.callReconnecting ? TEXT_RECONNECTING_LABEL : 'متصل صوتياً'}: <bdi>{callChannel()?.name || 'الغرفة الصوتية'}</bdi>
      </span>
      <span dir="ltr" class="text-fg-3">
        ({Math.round(voiceStore.telemetry.rttMs)} ms)
      </span>
      <button type="button" class="ms-auto rounded bg-surface-2 px-2" onClick={showVoiceView}>
        شاشة المكالمة
      </button>
    </div>
  );
}
