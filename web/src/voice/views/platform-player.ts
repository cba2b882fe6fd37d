// The video platform's embedded player interface: loaded once per page from the platform's script
// address, and the few calls and error codes the watch-together panel uses.
import { VIDEO_PLATFORM_SCRIPT_URL } from '../../core/config';
import { setVoiceStore } from '../voice';

export const TEXT_EMBED_DISABLED = '⚠️ عذراً، صاحب هذا الفيديو قام بتعطيل ميزة التضمين والمشاهدة الخارجية (Error 150). يرجى تجربة فيديو آخر أو رابط مباشر.';
export const TEXT_VIDEO_NOT_FOUND = '⚠️ تعذر العثور على الفيديو أو أن الرابط غير صالح.';
export const TEXT_PLAYER_ERROR = '⚠️ حدث خطأ أثناء تشغيل الفيديو عبر مشغل منصة الفيديو.';

/** The part of the platform's player this panel uses. */
export interface PlatformPlayer {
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
export type PlayerConstructor = new (el: HTMLElement, opts: unknown) => PlatformPlayer;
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

/** The words for a player error code. */
export function playerErrorText(code: number): string {
  if (code === 150 || code === 101) return TEXT_EMBED_DISABLED;
  if (code === 100 || code === 2) return TEXT_VIDEO_NOT_FOUND;
  return TEXT_PLAYER_ERROR;
}

/** Runs a player call; a player that went away throws, which is ignored. */
export const quiet = (f: () => void) => {
  try {
    f();
  } catch {
    /* the player went away */
  }
};
