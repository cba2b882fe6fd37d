import { Show } from 'solid-js';
import MonitorUp from 'lucide-solid/icons/monitor-up';
import PhoneOff from 'lucide-solid/icons/phone-off';
import Video from 'lucide-solid/icons/video';
import VideoOff from 'lucide-solid/icons/video-off';
import { dict } from '../../core/stores/ui';
import { IconButton } from '../../core/ui/primitives';
import { stopScreenSharing, toggleCamera } from '../share';
import { callChannel, connectedChannelId, leaveVoiceChannel, TEXT_RECONNECTING_LABEL, voiceStore } from '../voice';
import { AudioBlockedButton } from './audio-blocked-button';
import { openScreenSharePicker } from './common';

/** The user panel's line while in a call: the call's channel and ping, camera, share and leave. */
export function VoiceBar() {
  const t = () => voiceStore.telemetry;
  return (
    <Show when={connectedChannelId()}>
      <div class="flex items-center gap-2 border-b border-line px-2 py-1.5" data-testid="voice-bar">
        <div class="min-w-0 flex-1">
          <Show when={voiceStore.callReconnecting} fallback={<div class="text-xs font-semibold text-ok">متصل صوتياً</div>}>
            <div class="text-xs font-semibold text-gold" data-testid="voice-bar-reconnecting">
              {TEXT_RECONNECTING_LABEL}
            </div>
          </Show>
          <div class="flex min-w-0 gap-1 text-xs text-fg-3">
            <span class="truncate" dir="auto" data-testid="voice-bar-channel">
              {callChannel()?.name || 'صوتي'}
            </span>
            <span class="shrink-0" dir="ltr">
              ({t().rttMs}ms)
            </span>
          </div>
        </div>
        <AudioBlockedButton />
        <IconButton
          title={voiceStore.cameraActive ? 'إيقاف الكاميرا' : 'تشغيل الكاميرا'}
          active={voiceStore.cameraActive}
          size="sm"
          onclick={() => void toggleCamera()}
        >
          <span class="sr-only">الكاميرا</span>
          <Show when={voiceStore.cameraActive} fallback={<VideoOff size={15} />}>
            <Video size={15} />
          </Show>
        </IconButton>
        <IconButton
          title={t().screenShareActive ? dict().stopScreenBtn : dict().startScreenBtn}
          active={t().screenShareActive}
          size="sm"
          data-testid="user-panel-share"
          onclick={() => (t().screenShareActive ? void stopScreenSharing() : openScreenSharePicker())}
        >
          <span class="sr-only">مشاركة الشاشة</span>
          <MonitorUp size={15} />
        </IconButton>
        <IconButton title={dict().leaveVoiceBtn} danger size="sm" data-testid="user-panel-leave" onclick={() => void leaveVoiceChannel()}>
          <span class="sr-only">مغادرة الغرفة الصوتية</span>
          <PhoneOff size={15} />
        </IconButton>
      </div>
    </Show>
  );
}
