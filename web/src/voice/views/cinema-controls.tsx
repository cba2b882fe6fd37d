import { createSignal, Show } from 'solid-js';
import Pause from 'lucide-solid/icons/pause';
import Play from 'lucide-solid/icons/play';
import RotateCcw from 'lucide-solid/icons/rotate-ccw';
import RotateCw from 'lucide-solid/icons/rotate-cw';
import { formatCinemaTime } from '../cinema';
import { voiceStore } from '../voice';

/** The shared controls: back, play or pause, forward, the time and the seek bar. */
export function CinemaControls(props: { onStep: (delta: number) => void; onTogglePlay: () => void; onSeek: (seconds: number) => void }) {
  const [seekValue, setSeekValue] = createSignal<number | null>(null);
  /** The bar sends once it is let go, not on every movement. */
  const commitSeek = (value: number) => {
    setSeekValue(null);
    props.onSeek(value);
  };
  return (
    <div class="flex items-center gap-2 border-t border-line px-3 py-2 text-xs" dir="ltr">
      <button
        type="button"
        title="تأخير 10 ثوانٍ (للجميع)"
        aria-label="تأخير 10 ثوانٍ"
        data-testid="cinema-back"
        class="rounded p-1 hover:bg-surface-3"
        onClick={() => props.onStep(-10)}
      >
        <RotateCcw size={16} />
      </button>
      <button
        type="button"
        title={voiceStore.cinemaIsPlaying ? 'إيقاف مؤقت للجميع' : 'تشغيل للجميع'}
        aria-label={voiceStore.cinemaIsPlaying ? 'إيقاف مؤقت' : 'تشغيل'}
        data-testid="cinema-play"
        class="rounded p-1 hover:bg-surface-3"
        onClick={() => props.onTogglePlay()}
      >
        <Show when={voiceStore.cinemaIsPlaying} fallback={<Play size={16} />}>
          <Pause size={16} />
        </Show>
      </button>
      <button
        type="button"
        title="تقديم 10 ثوانٍ (للجميع)"
        aria-label="تقديم 10 ثوانٍ"
        data-testid="cinema-forward"
        class="rounded p-1 hover:bg-surface-3"
        onClick={() => props.onStep(10)}
      >
        <RotateCw size={16} />
      </button>
      <span class="font-mono" data-testid="cinema-time">
        {formatCinemaTime(seekValue() ?? voiceStore.cinemaCurrentTime)}
      </span>
      <input
        type="range"
        min="0"
        max={Math.max(0, Math.floor(voiceStore.cinemaDuration))}
        step="1"
        title="سحب لتقديم أو تأخير الفيديو للجميع"
        class="flex-1"
        data-testid="cinema-seek"
        value={Math.floor(seekValue() ?? voiceStore.cinemaCurrentTime)}
        onInput={(e) => setSeekValue(Number(e.currentTarget.value))}
        onChange={(e) => commitSeek(Number(e.currentTarget.value))}
      />
      <span class="font-mono" data-testid="cinema-duration">
        {formatCinemaTime(voiceStore.cinemaDuration)}
      </span>
      <span class="rounded bg-surface-3 px-2 py-0.5">تحكم مشترك للجميع</span>
    </div>
  );
}
