// The players behind the watch-together panel: the platform's embedded player for its links and a
// plain video element for direct ones, kept in step with the call's shared state, and the panel's
// controls acting on both and on the call.
import { createEffect, createSignal, on, onCleanup } from 'solid-js';
import { platformVideoId, stepCinemaTime, stepDecision, syncCinema } from '../cinema';
import { setVoiceStore, voiceStore } from '../voice';
import { loadPlayerApi, playerErrorText, quiet, type PlatformPlayer } from './platform-player';

/** How long a platform player may take to start before it is started muted. */
export const START_GRACE_MS = 1500;

export interface CinemaPlayers {
  /** The element the platform's player is mounted in. */
  setContainer(el: HTMLDivElement): void;
  /** The element a direct link plays in. */
  setVideo(el: HTMLVideoElement): void;
  /** The shared link is a direct video, not the platform's. */
  isDirect(): boolean;
  togglePlay(): void;
  /** Back or forward by that many seconds. */
  step(delta: number): void;
  seek(seconds: number): void;
  endForAll(): void;
  unmute(): void;
}

/** Called by the panel: the players, their effects and timers end with it. */
export function createCinemaPlayers(): CinemaPlayers {
  let container: HTMLDivElement | undefined;
  let video: HTMLVideoElement | undefined;
  let player: PlatformPlayer | null = null;
  const [ready, setReady] = createSignal(false);
  let loadedId: string | null = null;
  let startCheck: ReturnType<typeof setTimeout> | undefined;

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
          setVoiceStore({ cinemaLoading: false, cinemaError: playerErrorText(Number(e.data)) });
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
          const state = p.getPlayerState();
          const d = stepDecision({ position: p.getCurrentTime(), playing: state === 1, buffering: state === 3 }, target, shouldPlay);
          if (d.seek) p.seekTo(target, true);
          if (d.play) playPlatform(p);
          else if (d.pause) p.pauseVideo();
        });
      } else if (video && isDirect()) {
        const v = video;
        const d = stepDecision({ position: v.currentTime, playing: !v.paused }, target, shouldPlay);
        if (d.seek) v.currentTime = target;
        if (d.play) playElement(v);
        else if (d.pause) v.pause();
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

  const seek = (value: number) => {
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

  return {
    setContainer: (el) => (container = el),
    setVideo: (el) => (video = el),
    isDirect,
    togglePlay,
    step,
    seek,
    endForAll,
    unmute,
  };
}
