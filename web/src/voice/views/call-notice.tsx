import { Show } from 'solid-js';
import { Button } from '../../core/ui/primitives';
import { connectedChannelId, joinVoiceChannel, voiceStore } from '../voice';

export const TEXT_RETRY = 'إعادة الاتصال';

/** Why the last call ended or a join failed, with a rejoin where one is offered. */
export function CallNotice() {
  return (
    <Show when={!connectedChannelId() && voiceStore.callNotice}>
      {(notice) => (
        <div class="flex items-center gap-2 border-b border-line px-2 py-1.5" role="status" data-testid="call-notice">
          <span class="min-w-0 flex-1 text-xs text-danger">{notice().text}</span>
          <Show when={notice().retryChannelId}>
            {(channelId) => (
              <Button size="sm" data-testid="call-retry" loading={!!voiceStore.connectingChannelId} onclick={() => void joinVoiceChannel(channelId())}>
                {notice().retryText ?? TEXT_RETRY}
              </Button>
            )}
          </Show>
        </div>
      )}
    </Show>
  );
}
