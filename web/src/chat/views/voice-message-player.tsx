import { createSignal, Index, onCleanup } from 'solid-js';
import { clock } from './common';

export const WAVEFORM = [40, 65, 30, 85, 95, 60, 45, 75, 100, 80, 50, 70, 90, 40, 60, 85, 55, 35];

export function VoiceMessagePlayer(props: { src: string }) {
  let audio!: HTMLAudioElement;
  const [playing, setPlaying] = createSignal(false);
  const [time, setTime] = createSignal(0);
  const [duration, setDuration] = createSignal(0);
  const progress = () => (duration() > 0 && Number.isFinite(duration()) ? (time() / duration()) * 100 : 0);
  // A recording made by a browser states no length until it has been read to its end: the player
  // seeks past the end once, takes the length the engine then knows and goes back to the start.
  let probing = false;
  const readDuration = () => {
    const d = audio.duration;
    if (Number.isFinite(d)) {
      setDuration(d);
      if (probing) {
        probing = false;
        audio.currentTime = 0;
      }
    } else if (d === Infinity && !probing) {
      probing = true;
      audio.currentTime = Number.MAX_SAFE_INTEGER;
    }
  };
  const toggle = () => {
    if (playing()) audio.pause();
    else {
      if (probing) {
        probing = false;
        audio.currentTime = 0;
      }
      void audio.play().catch(() => setPlaying(false));
    }
  };
  const seek = (e: MouseEvent) => {
    const d = duration();
    if (!Number.isFinite(d) || d <= 0) return;
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (e.clientX - r.left) / (r.width || 1)));
    audio.currentTime = f * d;
  };
  onCleanup(() => audio?.pause());
  return (
    <div dir="ltr" class="flex max-w-xs items-center gap-2 rounded-lg bg-surface-2 px-2 py-1.5" data-testid="voice-player">
      <audio
        ref={audio}
        src={props.src}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onTimeUpdate={() => (probing ? readDuration() : setTime(audio.currentTime))}
        onLoadedMetadata={readDuration}
        onDurationChange={readDuration}
        onEmptied={() => (probing = false)}
        onEnded={() => (setPlaying(false), setTime(0))}
      />
      <button
        type="button"
        class="flex h-8 w-8 items-center justify-center rounded-full bg-accent text-white"
        title={playing() ? 'إيقاف مؤقت' : 'تشغيل الرسالة الصوتية'}
        aria-label={playing() ? 'Pause voice note' : 'Play voice note'}
        onClick={toggle}
      >
        {playing() ? '❚❚' : '▶'}
      </button>
      <div class="flex h-8 flex-1 cursor-pointer items-center gap-0.5" title="تقديم / تأخير الصوت" aria-label="تقديم أو تأخير الصوت" onClick={seek}>
        <Index each={WAVEFORM}>
          {(h, i) => (
            <span
              class="w-1 rounded-full"
              classList={{ 'bg-accent': (i / 18) * 100 <= progress(), 'bg-fg-3/40': (i / 18) * 100 > progress() }}
              style={{ height: `${h()}%` }}
            />
          )}
        </Index>
      </div>
      <span class="text-xs text-fg-3">🎤 رسالة صوتية {clock(time() > 0 ? time() : duration())}</span>
    </div>
  );
}
