// The players behind the watch-together panel: the platform's embedded player for its links and a
// plain video element for direct ones, kept in step with the call's shared state, and the panel's
// controls acting on both and on the call.
import { createEffect, on, onCleanup } from 'solid-js';
import { platformVideoId, stepCinemaTime, stepDecision, syncCinema } from '../cinema';
import { setVoiceStore, voiceStore } from '../voice';
import { createEmbeddedPlayer } from './embedded-player';
import { quiet } from './platform-player';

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

  const videoId = () => (voiceStore.cinemaActive ? platformVideoId(voiceStore.cinemaVideoUrl) : null);
  const isDirect = () => voiceStore.cinemaActive && !!voiceStore.cinemaVideoUrl && !platformVideoId(voiceStore.cinemaVideoUrl);
  const platform = createEmbeddedPlayer(() => container, videoId);

  const playElement = (v: HTMLVideoElement) => {
    void v.play()?.catch(() => {
      v.muted = true;
      void v.play()?.catch(() => {});
      setVoiceStore('cinemaNeedsUserUnmute', true);
    });
  };

  // Player life: a platform link (re)loads the player shortly after; off destroys it.
  createEffect(
    on([() => voiceStore.cinemaActive, () => voiceStore.cinemaVideoUrl], () => {
      const id = videoId();
      if (id) {
        const timer = setTimeout(() => void platform.load(id), 60);
        onCleanup(() => clearTimeout(timer));
      } else if (platform.current()) {
        platform.destroy();
      }
    }),
  );

  // Keeping in step with the shared state.
  createEffect(
    on([() => voiceStore.cinemaCurrentTime, () => voiceStore.cinemaIsPlaying, () => voiceStore.cinemaLastSyncedAt], () => {
      if (!voiceStore.cinemaActive) return;
      const target = voiceStore.cinemaCurrentTime;
      const shouldPlay = voiceStore.cinemaIsPlaying;
      const p = platform.ready();
      if (p) {
        quiet(() => {
          const state = p.getPlayerState();
          const d = stepDecision({ position: p.getCurrentTime(), playing: state === 1, buffering: state === 3 }, target, shouldPlay);
          if (d.seek) p.seekTo(target, true);
          if (d.play) platform.play(p);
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
      const p = platform.ready();
      if (p) {
        quiet(() => {
          const t = p.getCurrentTime();
          if (typeof t === 'number' && Number.isFinite(t)) setVoiceStore('cinemaCurrentTime', t);
          const d = p.getDuration();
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

  const seekPlayers = (t: number) => {
    const p = platform.ready();
    if (p) quiet(() => p.seekTo(t, true));
    else if (video) video.currentTime = t;
  };

  const togglePlay = () => {
    const next = !voiceStore.cinemaIsPlaying;
    setVoiceStore('cinemaIsPlaying', next);
    const p = platform.ready();
    if (p) {
      if (next) platform.play(p);
      else quiet(() => p.pauseVideo());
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
    const p = platform.current();
    if (p) quiet(() => p.stopVideo());
    platform.destroy();
  };

  const unmute = () => {
    const p = platform.current();
    if (p) quiet(() => p.unMute?.());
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
