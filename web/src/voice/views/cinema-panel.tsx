// Watch-together panel, start dialog and the two players: the platform's embedded
// player and a plain video element for direct links.
import { createEffect, createSignal, on, onCleanup, Show } from 'solid-js';
import Film from 'lucide-solid/icons/film';
import Pause from 'lucide-solid/icons/pause';
import Play from 'lucide-solid/icons/play';
import RotateCcw from 'lucide-solid/icons/rotate-ccw';
import RotateCw from 'lucide-solid/icons/rotate-cw';
import VolumeX from 'lucide-solid/icons/volume-x';
import { VIDEO_PLATFORM_DOMAIN, VIDEO_PLATFORM_SCRIPT_URL } from '../../core/config';
import { Button, Modal } from '../../core/ui/primitives';
import {
  DRIFT_TOLERANCE_S,
  formatCinemaTime,
  isAllowedCinemaLink,
  platformVideoId,
  stepCinemaTime,
  syncCinema,
  TEXT_LINK_REFUSED,
  TEXT_MEMBER_FALLBACK,
} from '../cinema';
import { setVoiceStore, voiceStore } from '../voice';

export const TEXT_EMBED_DISABLED =
  '⚠️ عذراً، صاحب هذا الفيديو قام بتعطيل ميزة التضمين والمشاهدة الخارجية (Error 150). يرجى تجربة فيديو آخر أو رابط مباشر.';
export const TEXT_VIDEO_NOT_FOUND = '⚠️ تعذر العثور على الفيديو أو أن الرابط غير صالح.';
export const TEXT_PLAYER_ERROR = '⚠️ حدث خطأ أثناء تشغيل الفيديو عبر مشغل منصة الفيديو.';
export const TEXT_DIRECT_ERROR = '⚠️ تعذر تشغيل رابط الفيديو المباشر.';
/** How long a platform player may take to start before it is started muted. */
export const START_GRACE_MS = 1500;

// ---- the platform's player API ---------------------------------------------------------

/** The part of the platform's player this panel uses. */
interface PlatformPlayer {
  loadVideoById(id: string, startSeconds?: number): void;
  seekTo(seconds: number, allowSeekAhead: boolean): void;
  playVideo(): void;
  pauseVideo(): void;
  stopVideo(): void;
  mute(): void;
  unMute?(): void;
  getCurrentTime(): number;
  getDuration(): number;
  getPlayerState(): number;
  destroy(): void;
}
type PlayerConstructor = new (el: HTMLElement, opts: unknown) => PlatformPlayer;
interface PlatformWindow {
  YT?: { Player?: PlayerConstructor };
  onYouTubeIframeAPIReady?: () => void;
}

let apiPromise: Promise<PlayerConstructor> | null = null;

/** Loads the player API once per page. */
export function loadPlayerApi(scriptUrl = VIDEO_PLATFORM_SCRIPT_URL): Promise<PlayerConstructor> {
  const w = window as unknown as PlatformWindow;
  if (w.YT?.Player) return Promise.resolve(w.YT.Player);
  if (apiPromise) return apiPromise;
  apiPromise = new Promise<PlayerConstructor>((resolve) => {
    const before = w.onYouTubeIframeAPIReady;
    w.onYouTubeIframeAPIReady = () => {
      try {
        before?.();
      } catch {
        /* someone else's callback */
      }
      if (w.YT?.Player) resolve(w.YT.Player);
    };
    if (!document.querySelector('script[data-qorvel-player-api]')) {
      const s = document.createElement('script');
      s.src = scriptUrl;
      s.async = true;
      s.dataset.qorvelPlayerApi = '1';
      s.onerror = () => {
        apiPromise = null;
        s.remove();
        setVoiceStore({ cinemaLoading: false, cinemaError: TEXT_PLAYER_ERROR });
      };
      document.head.appendChild(s);
    }
  });
  return apiPromise;
}

function errorText(code: number): string {
  if (code === 150 || code === 101) return TEXT_EMBED_DISABLED;
  if (code === 100 || code === 2) return TEXT_VIDEO_NOT_FOUND;
  return TEXT_PLAYER_ERROR;
}

const quiet = (f: () => void) => {
  try {
    f();
  } catch {
    /* the player went away */
  }
};

// ---- the panel ---------------------------------------------------------------------------

const [dialogOpen, setDialogOpen] = createSignal(false);
export const openCinemaDialog = () => setDialogOpen(true);

export function CinemaPanel() {
  let container: HTMLDivElement | undefined;
  let video: HTMLVideoElement | undefined;
  let player: PlatformPlayer | null = null;
  const [ready, setReady] = createSignal(false);
  let loadedId: string | null = null;
  let startCheck: ReturnType<typeof setTimeout> | undefined;
  const [seekValue, setSeekValue] = createSignal<number | null>(null);

  const videoId = () => (voiceStore.cinemaActive ? platformVideoId(voiceStore.cinemaVideoUrl) : null);
  const isDirect = () => voiceStore.cinemaActive && !!voiceStore.cinemaVideoUrl && !platformVideoId(voiceStore.cinemaVideoUrl);

  const destroyPlayer = () => {
    if (player) quiet(() => player!.destroy());
    player = null;
    setReady(false);
    loadedId = null;
  };

  /** Plays now or, when the engine holds it back, starts muted and says so. */
  const playPlatform = (p: PlatformPlayer) => {
    try {
      p.playVideo();
    } catch {
      quiet(() => p.mute());
      quiet(() => p.playVideo());
      setVoiceStore('cinemaNeedsUserUnmute', true);
      return;
    }
    clearTimeout(startCheck);
    startCheck = setTimeout(() => {
      if (player !== p || !voiceStore.cinemaIsPlaying) return;
      let state = -1;
      quiet(() => (state = p.getPlayerState()));
      if (state === 1 || state === 3) return;
      quiet(() => p.mute());
      quiet(() => p.playVideo());
      setVoiceStore('cinemaNeedsUserUnmute', true);
    }, START_GRACE_MS);
  };

  const playElement = (v: HTMLVideoElement) => {
    void v.play()?.catch(() => {
      v.muted = true;
      void v.play()?.catch(() => {});
      setVoiceStore('cinemaNeedsUserUnmute', true);
    });
  };

  const loadPlatform = async (id: string) => {
    if (player && ready()) {
      if (loadedId !== id) {
        loadedId = id;
        quiet(() => player!.loadVideoById(id, Math.floor(voiceStore.cinemaCurrentTime)));
      }
      return;
    }
    const Player = await loadPlayerApi();
    if (!container || videoId() !== id) return;
    destroyPlayer();
    loadedId = id;
    setVoiceStore({ cinemaLoading: true, cinemaError: null });
    const mount = document.createElement('div');
    container.replaceChildren(mount);
    const created: PlatformPlayer = new Player(mount, {
      videoId: id,
      width: '100%',
      height: '100%',
      playerVars: { autoplay: 1, controls: 0, enablejsapi: 1, modestbranding: 1, rel: 0, origin: location.origin, playsinline: 1, fs: 0 },
      events: {
        onReady: () => {
          if (player !== created) return;
          setReady(true);
          setVoiceStore('cinemaLoading', false);
          quiet(() => {
            const d = created.getDuration();
            if (d > 0) setVoiceStore('cinemaDuration', d);
          });
          if (voiceStore.cinemaCurrentTime > 0) quiet(() => created.seekTo(voiceStore.cinemaCurrentTime, true));
          if (voiceStore.cinemaIsPlaying) playPlatform(created);
          else quiet(() => created.pauseVideo());
        },
        onStateChange: (e: { data: number }) => {
          if (player !== created) return;
          quiet(() => {
            const d = created.getDuration();
            if (d > 0) setVoiceStore('cinemaDuration', d);
          });
          if (e.data === 1) setVoiceStore('cinemaLoading', false);
          else if (e.data === 3) setVoiceStore('cinemaLoading', true);
          else if (e.data === 0) setVoiceStore('cinemaIsPlaying', false);
        },
        onError: (e: { data: number }) => {
          if (player !== created) return;
          setVoiceStore({ cinemaLoading: false, cinemaError: errorText(Number(e.data)) });
        },
      },
    });
    player = created;
  };

  // Player life: a platform link (re)loads the player shortly after; off destroys it.
  createEffect(
    on([() => voiceStore.cinemaActive, () => voiceStore.cinemaVideoUrl], () => {
      const id = videoId();
      if (id) {
        const timer = setTimeout(() => void loadPlatform(id), 60);
        onCleanup(() => clearTimeout(timer));
      } else if (player) {
        destroyPlayer();
      }
    }),
  );

  // Keeping in step with the shared state.
  createEffect(
    on([() => voiceStore.cinemaCurrentTime, () => voiceStore.cinemaIsPlaying, () => voiceStore.cinemaLastSyncedAt], () => {
      if (!voiceStore.cinemaActive) return;
      const target = voiceStore.cinemaCurrentTime;
      const shouldPlay = voiceStore.cinemaIsPlaying;
      if (player && ready()) {
        const p = player;
        quiet(() => {
          if (Math.abs(p.getCurrentTime() - target) > DRIFT_TOLERANCE_S) p.seekTo(target, true);
          const state = p.getPlayerState();
          if (shouldPlay && state !== 1 && state !== 3) playPlatform(p);
          else if (!shouldPlay && state === 1) p.pauseVideo();
        });
      } else if (video && isDirect()) {
        if (Math.abs(video.currentTime - target) > DRIFT_TOLERANCE_S) video.currentTime = target;
        if (shouldPlay && video.paused) playElement(video);
        else if (!shouldPlay && !video.paused) video.pause();
      }
    }),
  );

  // Local clock while playing: reads the player, changes only the local state.
  createEffect(() => {
    if (!voiceStore.cinemaActive || !voiceStore.cinemaIsPlaying) return;
    const timer = setInterval(() => {
      if (player && ready()) {
        quiet(() => {
          const t = player!.getCurrentTime();
          if (typeof t === 'number' && Number.isFinite(t)) setVoiceStore('cinemaCurrentTime', t);
          const d = player!.getDuration();
          if (d > 0 && Math.abs(d - voiceStore.cinemaDuration) > 1) setVoiceStore('cinemaDuration', d);
        });
      } else if (video && isDirect()) {
        setVoiceStore('cinemaCurrentTime', video.currentTime);
        if (Number.isFinite(video.duration) && video.duration > 0) setVoiceStore('cinemaDuration', video.duration);
      } else {
        setVoiceStore('cinemaCurrentTime', voiceStore.cinemaCurrentTime + 0.5);
      }
    }, 500);
    onCleanup(() => clearInterval(timer));
  });

  onCleanup(() => {
    clearTimeout(startCheck);
    destroyPlayer();
  });

  const seekPlayers = (t: number) => {
    if (player && ready()) quiet(() => player!.seekTo(t, true));
    else if (video) video.currentTime = t;
  };

  const togglePlay = () => {
    const next = !voiceStore.cinemaIsPlaying;
    setVoiceStore('cinemaIsPlaying', next);
    if (player && ready()) {
      if (next) playPlatform(player);
      else quiet(() => player!.pauseVideo());
    } else if (video) {
      if (next) playElement(video);
      else video.pause();
    }
    syncCinema(voiceStore.cinemaVideoUrl, voiceStore.cinemaCurrentTime, next, voiceStore.cinemaDuration);
  };

  const step = (delta: number) => {
    const t = stepCinemaTime(voiceStore.cinemaCurrentTime, delta, voiceStore.cinemaDuration);
    setVoiceStore('cinemaCurrentTime', t);
    seekPlayers(t);
    syncCinema(voiceStore.cinemaVideoUrl, t, voiceStore.cinemaIsPlaying, voiceStore.cinemaDuration);
  };

  /** The bar sends once it is let go, not on every movement. */
  const commitSeek = (value: number) => {
    setSeekValue(null);
    setVoiceStore('cinemaCurrentTime', value);
    seekPlayers(value);
    syncCinema(voiceStore.cinemaVideoUrl, value, voiceStore.cinemaIsPlaying, voiceStore.cinemaDuration);
  };

  const endForAll = () => {
    syncCinema('', 0, false, 0);
    setVoiceStore({ cinemaActive: false, cinemaError: null, cinemaNeedsUserUnmute: false });
    if (player) quiet(() => player!.stopVideo());
    destroyPlayer();
  };

  const unmute = () => {
    if (player) quiet(() => player!.unMute?.());
    if (video) {
      video.muted = false;
      playElement(video);
    }
    setVoiceStore('cinemaNeedsUserUnmute', false);
  };

  return (
    <section class="flex min-h-0 flex-1 flex-col overflow-hidden rounded-lg bg-surface-2" data-testid="cinema-panel" aria-label="سينما القورفل">
      <header class="flex flex-wrap items-center gap-2 border-b border-line px-3 py-2 text-sm">
        <Film size={16} class="text-accent" />
        <span class="font-semibold">سينما القورفل (Watch Together)</span>
        <span class="rounded bg-surface-3 px-2 py-0.5 text-xs" data-testid="cinema-host">
          {'المضيف: ' + (voiceStore.cinemaHostName || TEXT_MEMBER_FALLBACK)}
        </span>
        <span class="rounded bg-ok/20 px-2 py-0.5 text-xs text-ok">عرض مباشر متزامن لجميع المتواجدين</span>
        <span class="flex-1" />
        <button
          type="button"
          title="إنهاء العرض للجميع"
          class="rounded-md bg-danger px-3 py-1 text-xs font-medium text-white hover:bg-danger-hover"
          data-testid="cinema-end"
          onClick={endForAll}
        >
          إنهاء العرض للجميع
        </button>
      </header>
      <Show when={voiceStore.cinemaError}>
        <p role="alert" class="bg-danger/15 px-3 py-2 text-sm text-danger" data-testid="cinema-error">
          {voiceStore.cinemaError}
        </p>
      </Show>
      <div class="relative min-h-0 flex-1 bg-black">
        <Show when={isDirect()} fallback={<div ref={container} class="h-full w-full" data-testid="cinema-player" />}>
          <video
            ref={video}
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
            onClick={unmute}
          >
            <VolumeX size={14} /> بدأ التشغيل بلا صوت — انقر لتشغيل الصوت
          </button>
        </Show>
      </div>
      <div class="flex items-center gap-2 border-t border-line px-3 py-2 text-xs" dir="ltr">
        <button type="button" title="تأخير 10 ثوانٍ (للجميع)" aria-label="تأخير 10 ثوانٍ" data-testid="cinema-back" class="rounded p-1 hover:bg-surface-3" onClick={() => step(-10)}>
          <RotateCcw size={16} />
        </button>
        <button
          type="button"
          title={voiceStore.cinemaIsPlaying ? 'إيقاف مؤقت للجميع' : 'تشغيل للجميع'}
          aria-label={voiceStore.cinemaIsPlaying ? 'إيقاف مؤقت' : 'تشغيل'}
          data-testid="cinema-play"
          class="rounded p-1 hover:bg-surface-3"
          onClick={togglePlay}
        >
          <Show when={voiceStore.cinemaIsPlaying} fallback={<Play size={16} />}>
            <Pause size={16} />
          </Show>
        </button>
        <button type="button" title="تقديم 10 ثوانٍ (للجميع)" aria-label="تقديم 10 ثوانٍ" data-testid="cinema-forward" class="rounded p-1 hover:bg-surface-3" onClick={() => step(10)}>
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
    </section>
  );
}

export function CinemaDialog() {
  const [link, setLink] = createSignal('');
  const start = () => {
    const text = link().trim();
    if (!text) return;
    if (!isAllowedCinemaLink(text)) {
      setVoiceStore('cinemaError', TEXT_LINK_REFUSED);
      return;
    }
    setVoiceStore({ cinemaError: null, cinemaNeedsUserUnmute: false });
    syncCinema(text, 0, true, 0);
    setDialogOpen(false);
    setLink('');
  };
  return (
    <Modal open={dialogOpen()} onOpenChange={setDialogOpen} title="سينما القورفل — المشاهدة المشتركة" data-testid="cinema-dialog">
      <form
        class="flex flex-col gap-3"
        onSubmit={(e) => {
          e.preventDefault();
          start();
        }}
      >
        <label class="flex flex-col gap-1 text-sm">
          <span>رابط فيديو من منصة الفيديو أو رابط MP4 مباشر</span>
          <input
            type="url"
            dir="ltr"
            class="rounded-md border border-line bg-surface-1 px-3 py-2"
            placeholder={`https://www.${VIDEO_PLATFORM_DOMAIN}/watch?v=...`}
            data-testid="cinema-link"
            value={link()}
            onInput={(e) => setLink(e.currentTarget.value)}
          />
        </label>
        <Show when={voiceStore.cinemaError}>
          <p role="alert" class="text-sm text-danger" data-testid="cinema-dialog-error">
            {voiceStore.cinemaError}
          </p>
        </Show>
        <p class="text-xs text-fg-3">سيتم تشغيل الفيديو في نفس اللحظة لدى جميع المتواجدين في الروم معاً</p>
        <div class="flex justify-end gap-2">
          <Button variant="secondary" onclick={() => setDialogOpen(false)}>
            إلغاء
          </Button>
          <Button type="submit" variant="primary" disabled={!link().trim()} data-testid="cinema-start">
            بدء العرض
          </Button>
        </div>
      </form>
    </Modal>
  );
}
