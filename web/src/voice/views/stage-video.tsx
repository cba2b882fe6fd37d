// The watched screen share on the stage, with who is in the call along its foot.
import { createSignal, For, onCleanup, onMount, Show } from 'solid-js';
import Minimize from 'lucide-solid/icons/minimize';
import MicOff from 'lucide-solid/icons/mic-off';
import { Avatar } from '../../core/ui/primitives';
import { exitStageFullscreen } from '../share';
import { setVoiceStore, voiceStore } from '../voice';
import { memberColor, participantName } from './common';

export const TEXT_EXIT_FULLSCREEN = 'الخروج من ملء الشاشة';

export function StageVideo() {
  let video: HTMLVideoElement | undefined;
  let box: HTMLDivElement | undefined;
  // In fullscreen the control bar is off screen: Escape and a button of the box itself leave it.
  const [fullscreen, setFullscreen] = createSignal(false);
  const onFullscreenChange = () => setFullscreen(!!box && document.fullscreenElement === box);
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !document.fullscreenElement) return;
    e.preventDefault();
    void exitStageFullscreen();
  };
  onMount(() => {
    setVoiceStore({ videoElement: video ?? null, stageBoxElement: box ?? null });
    document.addEventListener('fullscreenchange', onFullscreenChange);
    window.addEventListener('keydown', onKey);
  });
  onCleanup(() => {
    document.removeEventListener('fullscreenchange', onFullscreenChange);
    window.removeEventListener('keydown', onKey);
    setVoiceStore({ videoElement: null, stageBoxElement: null });
  });
  return (
    <div ref={box} class="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden rounded-xl bg-black" data-testid="stage-box">
      <video ref={video} autoplay playsinline class="h-full w-full object-contain" data-testid="stage-video" />
      <Show when={fullscreen()}>
        <button
          type="button"
          title={`${TEXT_EXIT_FULLSCREEN} (Esc)`}
          aria-label={TEXT_EXIT_FULLSCREEN}
          data-testid="stage-exit-fullscreen"
          class="absolute end-3 top-3 inline-flex items-center gap-2 rounded-md bg-black/70 px-3 py-1.5 text-sm text-white hover:bg-black/90"
          onClick={() => void exitStageFullscreen()}
        >
          <Minimize size={16} />
          {TEXT_EXIT_FULLSCREEN}
        </button>
      </Show>
      <Show when={voiceStore.telemetry.participants.length > 0}>
        <div class="absolute inset-x-0 bottom-2 flex flex-wrap justify-center gap-2">
          <For each={voiceStore.telemetry.participants}>
            {(p) => (
              <span class="flex max-w-48 items-center gap-1 rounded-full bg-black/60 px-2 py-0.5 text-xs" classList={{ 'ring-2 ring-ok': p.isSpeaking }}>
                <Avatar size="xs" src={memberColor(p.identity)} name={participantName(p)} speaking={p.isSpeaking} />
                <bdi class="min-w-0 truncate">{participantName(p)}</bdi>
                <Show when={p.isMuted}>
                  <MicOff size={12} class="text-danger" />
                </Show>
              </span>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
