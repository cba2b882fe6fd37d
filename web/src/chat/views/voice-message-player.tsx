import { createSignal, Index, onCleanup, onMount } from 'solid-js';
import { fromNetwork, readAtMost, VOICE_LENGTH_READ_MAX_BYTES } from '../voice-length';
import { clock } from './common';

export const WAVEFORM = [40, 65, 30, 85, 95, 60, 45, 75, 100, 80, 50, 70, 90, 40, 60, 85, 55, 35];

export function VoiceMessagePlayer(props: { src: string }) {
  let audio!: HTMLAudioElement;
  let box!: HTMLDivElement;
  const [playing, setPlaying] = createSignal(false);
  const [time, setTime] = createSignal(0);
  const [duration, setDuration] = createSignal(0);
  const progress = () => (duration() > 0 && Number.isFinite(duration()) ? (time() / duration()) * 100 : 0);
  // A recording made by a browser states no length until it has been read to its end: the player
  // seeks past the end once, takes the length the engine then knows and goes back to the start.
  // Only a file in memory is sought so; one from the network is first read whole, at most as much
  // as the longest recording the app makes, and only while the player is in view.
  let probing = false;
  /** The file read whole from the network, played from memory from then on. */
  let local: string | null = null;
  let reading: AbortController | null = null;
  /** The file states no length and is to be read for it. */
  let wanted = false;
  /** Longer than any recording, or unreadable: its length stays unknown until played. */
  let unknown = false;
  let visible = true;
  const source = () => local ?? props.src;
  const stopReading = () => {
    reading?.abort();
    reading = null;
  };
  const startReading = () => {
    if (reading || local || unknown || !visible || playing() || audio.currentTime > 0) return;
    const ctl = new AbortController();
    reading = ctl;
    // A press on play stops the read, so an answer that comes finds the player not yet played.
    readAtMost(props.src, VOICE_LENGTH_READ_MAX_BYTES, ctl.signal).then(
      (file) => {
        if (reading !== ctl) return;
        reading = null;
        if (!file) unknown = true;
        else {
          local = URL.createObjectURL(file);
          audio.src = local;
        }
      },
      () => {
        if (reading !== ctl) return;
        reading = null;
        // Stopped because the player left the view: read again when it is back.
        if (!ctl.signal.aborted) unknown = true;
      },
    );
  };
  const readDuration = () => {
    const d = audio.duration;
    if (Number.isFinite(d)) {
      setDuration(d);
      if (probing) {
        probing = false;
        audio.currentTime = 0;
      }
    } else if (d === Infinity && !probing) {
      if (fromNetwork(source())) {
        wanted = true;
        startReading();
      } else {
        probing = true;
        audio.currentTime = Number.MAX_SAFE_INTEGER;
      }
    }
  };
  const toggle = () => {
    if (playing()) audio.pause();
    else {
      stopReading();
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
  onMount(() => {
    if (typeof IntersectionObserver === 'undefined') return;
    const seen = new IntersectionObserver((entries) => {
      visible = entries.some((e) => e.isIntersecting);
      if (!visible) stopReading();
      else if (wanted) startReading();
    });
    seen.observe(box);
    onCleanup(() => seen.disconnect());
  });
  onCleanup(() => {
    stopReading();
    if (!audio) return;
    audio.pause();
    if (local) URL.revokeObjectURL(local);
  });
  return (
    <div ref={box} dir="ltr" class="flex max-w-xs items-center gap-2 rounded-lg bg-surface-2 px-2 py-1.5" data-testid="voice-player">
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
