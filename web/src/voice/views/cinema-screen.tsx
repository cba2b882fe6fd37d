import { Show } from 'solid-js';
import VolumeX from 'lucide-solid/icons/volume-x';
import { setVoiceStore, voiceStore } from '../voice';

export const TEXT_DIRECT_ERROR = '⚠️ تعذر تشغيل رابط الفيديو المباشر.';

/** Where the video plays: the platform's player or, for a direct link, a video element; over it the loading and unmute notes. */
export function CinemaScreen(props: {
  direct: boolean;
  onContainer: (el: HTMLDivElement) => void;
  onVideo: (el: HTMLVideoElement) => void;
  onUnmute: () => void;
}) {
  return (
    <div class="relative min-h-0 flex-1 bg-black">
      <Show when={props.direct} fallback={<div ref={(el) => props.onContainer(el)} class="h-full w-full" data-testid="cinema-player" />}>
        <video
          ref={(el) => props.onVideo(el)}
          class="h-full w-full"
          src={voiceStore.cinemaVideoUrl}
          autoplay
          playsinline
          data-testid="cinema-video"
          onLoadedMetadata={(e) => {
            const d = e.currentTarget.duration;
            if (Number.isFinite(d) && d > 0) setVoiceStore('cinemaDuration', d);
            if (voiceStore.cinemaCurrentTime > 0) e.currentTarget.currentTime = voiceStore.cinemaCurrentTime;
            if (!voiceStore.cinemaIsPlaying) e.currentTarget.pause();
          }}
          onError={() => setVoiceStore('cinemaError', TEXT_DIRECT_ERROR)}
        />
      </Show>
      <Show when={voiceStore.cinemaLoading}>
        <div class="absolute inset-0 flex items-center justify-center text-sm text-white/80" data-testid="cinema-loading">
          جارٍ التحميل...
        </div>
      </Show>
      <Show when={voiceStore.cinemaNeedsUserUnmute}>
        <button
          type="button"
          class="absolute bottom-3 start-3 flex items-center gap-1 rounded-md bg-black/70 px-3 py-1.5 text-xs text-white"
          data-testid="cinema-unmute"
          onClick={() => props.onUnmute()}
        >
          <VolumeX size={14} /> بدأ التشغيل بلا صوت — انقر لتشغيل الصوت
        </button>
      </Show>
    </div>
  );
}
