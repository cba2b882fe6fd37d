import { onCleanup, onMount, Show } from 'solid-js';
import Camera from 'lucide-solid/icons/camera';
import Clapperboard from 'lucide-solid/icons/clapperboard';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import Maximize from 'lucide-solid/icons/maximize';
import MicOff from 'lucide-solid/icons/mic-off';
import MonitorUp from 'lucide-solid/icons/monitor-up';
import PhoneOff from 'lucide-solid/icons/phone-off';
import Video from 'lucide-solid/icons/video';
import VideoOff from 'lucide-solid/icons/video-off';
import { Mic } from '../../core/ui/icons';
import { dict, setUiStore } from '../../core/stores/ui';
import { IconButton } from '../../core/ui/primitives';
import { captureInstantClip } from '../../chat/clip';
import { stopScreenSharing, toggleCamera, toggleStageFullscreen } from '../share';
import { leaveVoiceChannel, toggleDeafenState, toggleMicrophone, voiceStore } from '../voice';
import { openCinemaDialog } from './cinema-dialog';
import { openScreenSharePicker } from './common';

/** The call's buttons under the stage. */
export function StageControls() {
  const t = () => voiceStore.telemetry;
  let bar!: HTMLDivElement;
  // Notices float above the bar, never over its buttons (the leave button among them).
  onMount(() => {
    const reserve = () => setUiStore('reservedBottom', Math.max(0, Math.round(window.innerHeight - bar.getBoundingClientRect().top)));
    reserve();
    const watch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(reserve);
    watch?.observe(bar);
    window.addEventListener('resize', reserve);
    onCleanup(() => {
      watch?.disconnect();
      window.removeEventListener('resize', reserve);
      setUiStore('reservedBottom', 0);
    });
  });
  return (
    <div ref={bar} class="flex items-center justify-center gap-2 py-3" data-testid="stage-controls">
      <IconButton title="الكاميرا" size="lg" active={voiceStore.cameraActive} onclick={() => void toggleCamera()}>
        <Show when={voiceStore.cameraActive} fallback={<VideoOff size={18} />}>
          <Video size={18} />
        </Show>
      </IconButton>
      <IconButton
        title="مشاركة الشاشة"
        size="lg"
        active={t().screenShareActive}
        disabled={voiceStore.shareStarting}
        data-testid="stage-share"
        onclick={() => (t().screenShareActive ? void stopScreenSharing() : openScreenSharePicker())}
      >
        <MonitorUp size={18} />
      </IconButton>
      <button
        type="button"
        aria-label="المايك"
        title={t().micEnabled ? dict().micMuteBtn : dict().micUnmuteBtn}
        data-testid="stage-mic"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md"
        classList={{ 'bg-danger text-white': !t().micEnabled, 'text-fg-2 hover:bg-surface-3': t().micEnabled }}
        onClick={() => void toggleMicrophone()}
      >
        <Show when={t().micEnabled} fallback={<MicOff size={18} />}>
          <Mic size={18} />
        </Show>
      </button>
      <button
        type="button"
        aria-label="كتم الصوت"
        title="كتم الصوت"
        data-testid="stage-deafen"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md"
        classList={{ 'bg-danger text-white': t().deafened, 'text-fg-2 hover:bg-surface-3': !t().deafened }}
        onClick={() => void toggleDeafenState()}
      >
        <Show when={t().deafened} fallback={<Headphones size={18} />}>
          <HeadphoneOff size={18} />
        </Show>
      </button>
      <button
        type="button"
        aria-label="سينما القورفل"
        title="سينما القورفل (Watch Together)"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md text-fg-2 hover:bg-surface-3"
        classList={{ 'bg-surface-4 text-fg': voiceStore.cinemaActive }}
        data-testid="stage-cinema"
        onClick={openCinemaDialog}
      >
        <Clapperboard size={18} />
      </button>
      <button
        type="button"
        aria-label="تسجيل لقطة فورية"
        title="تسجيل لقطة لعب فورية (F9)"
        class="inline-flex h-10 w-10 items-center justify-center rounded-md text-fg-2 hover:bg-surface-3"
        onClick={() => void captureInstantClip()}
      >
        <Camera size={18} />
      </button>
      <IconButton title="ملء الشاشة" size="lg" data-testid="stage-fullscreen" onclick={() => void toggleStageFullscreen()}>
        <Maximize size={18} />
      </IconButton>
      <button
        type="button"
        aria-label="مغادرة الروم"
        title="مغادرة الروم"
        data-testid="stage-leave"
        class="inline-flex h-10 items-center gap-2 rounded-md bg-danger px-4 text-sm font-medium text-white hover:bg-danger-hover"
        onClick={() => void leaveVoiceChannel()}
      >
        <PhoneOff size={16} />
        مغادرة
      </button>
    </div>
  );
}
