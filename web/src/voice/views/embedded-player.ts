// The platform's embedded player on the watch-together panel: mounted for a platform link, given
// the next video while it is ready, started muted where the engine holds its sound back, and
// destroyed with the link or the panel.
import { createSignal, onCleanup } from 'solid-js';
import { setVoiceStore, voiceStore } from '../voice';
import { loadPlayerApi, playerErrorText, quiet, type PlatformPlayer } from './platform-player';

/** How long a platform player may take to start before it is started muted. */
export const START_GRACE_MS = 1500;

export interface EmbeddedPlayer {
  /** The player once it is ready, else null. */
  ready(): PlatformPlayer | null;
  /** The player, ready or not. */
  current(): PlatformPlayer | null;
  /** That video in the ready player, else in a new player mounted in the container. */
  load(id: string): Promise<void>;
  /** Plays now or, when the engine holds it back, starts muted and says so. */
  play(p: PlatformPlayer): void;
  destroy(): void;
}

/** Called by the panel's players: the player ends with the panel. `videoId` is the video the panel shows now. */
export function createEmbeddedPlayer(container: () => HTMLDivElement | undefined, videoId: () => string | null): EmbeddedPlayer {
  let player: PlatformPlayer | null = null;
  const [ready, setReady] = createSignal(false);
  let loadedId: string | null = null;
  let startCheck: ReturnType<typeof setTimeout> | undefined;

  const destroy = () => {
    if (player) quiet(() => player!.destroy());
    player = null;
    setReady(false);
    loadedId = null;
  };

  const play = (p: PlatformPlayer) => {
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

  const load = async (id: string) => {
    if (player && ready()) {
      if (loadedId !== id) {
        loadedId = id;
        quiet(() => player!.loadVideoById(id, Math.floor(voiceStore.cinemaCurrentTime)));
      }
      return;
    }
    const Player = await loadPlayerApi();
    if (!container() || videoId() !== id) return;
    destroy();
    loadedId = id;
    setVoiceStore({ cinemaLoading: true, cinemaError: null });
    const mount = document.createElement('div');
    container()!.replaceChildren(mount);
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
          if (voiceStore.cinemaIsPlaying) play(created);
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

  onCleanup(() => {
    clearTimeout(startCheck);
    destroy();
  });

  return { ready: () => (player && ready() ? player : null), current: () => player, load, play, destroy };
}
