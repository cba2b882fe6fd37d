import { Show } from 'solid-js';
import { Volume2 } from '../../core/ui/icons';
import { stageChannel, voiceStore } from '../voice';
import { AudioBlockedButton } from './audio-blocked-button';
import { TextChatButton } from './text-chat-button';

/** The stage's head in a call: the channel, the ping and, while sharing, the frame rate sent. */
export function StageHeader() {
  const t = () => voiceStore.telemetry;
  return (
    <header class="flex items-center gap-2 border-b border-line px-4 py-2">
      <Volume2 size={16} class="text-ok" />
      <span class="font-semibold" dir="auto">
        {stageChannel()?.name || 'الغرفة الصوتية'}
      </span>
      <span class="rounded bg-surface-3 px-1.5 font-mono text-xs text-fg-2" dir="ltr" data-testid="stage-latency">
        {t().rttMs}ms
      </span>
      <Show when={t().screenShareActive}>
        <span class="rounded bg-surface-3 px-1.5 font-mono text-xs text-fg-2" dir="ltr" data-testid="stage-fps">
          {t().actualFps} FPS
        </span>
      </Show>
      <AudioBlockedButton />
      <span class="flex-1" />
      <TextChatButton />
    </header>
  );
}
