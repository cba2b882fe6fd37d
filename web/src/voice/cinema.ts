// Watch-together: which links play, how a received state becomes the local one,
// and the local changes sent to the call.
import { apiClient } from '../core/api';
import { VIDEO_PLATFORM_DOMAIN, VIDEO_PLATFORM_SHORT_DOMAIN } from '../core/config';
import { userStore } from '../core/stores/user';
import type { CinemaState } from '@shared/records';
import { showVoiceView } from '../community/nav';
import { connectedChannelId, setVoiceStore, voiceStore } from './store';

export const MAX_LINK_LENGTH = 512;
/** A received playing state older than this is taken at its stated position. */
export const ELAPSED_WINDOW_S = 15;

export const TEXT_LINK_REFUSED = 'يُسمح فقط بروابط آمنة (https) من منصة الفيديو أو روابط فيديو مباشرة عامة (.mp4 / .webm).';
export const TEXT_RECEIVED_REFUSED = 'تم تجاهل عرض مشترك برابط غير مسموح به.';
export const TEXT_HOST_FALLBACK = 'المضيف';
export const TEXT_MEMBER_FALLBACK = 'أحد الأعضاء';

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const ID = '([A-Za-z0-9_-]{11})';

interface Domains {
  main: string;
  short: string;
}
const configured: Domains = { main: VIDEO_PLATFORM_DOMAIN, short: VIDEO_PLATFORM_SHORT_DOMAIN };

export function isPlatformLink(link: string, d: Domains = configured): boolean {
  const text = link.toLowerCase();
  return (!!d.main && text.includes(d.main.toLowerCase())) || (!!d.short && text.includes(d.short.toLowerCase()));
}

/** The platform's 11-character video id, or null (also for a platform link without one). */
export function platformVideoId(link: string, d: Domains = configured): string | null {
  if (!isPlatformLink(link, d)) return null;
  if (d.short) {
    const m = new RegExp(escape(d.short) + '/' + ID, 'i').exec(link);
    if (m) return m[1];
  }
  if (d.main) {
    const forms = ['embed/', 'v/', 'watch\\?v=', 'watch\\?[^#]*?&v=', 'shorts/', 'live/'];
    const m = new RegExp(escape(d.main) + '/(?:' + forms.join('|') + ')' + ID, 'i').exec(link);
    if (m) return m[1];
  }
  return null;
}

/** Loopback, private, link-local, "this network" and shared (100.64.0.0/10) IPv4 hosts. */
function privateIpv4(host: string): boolean {
  if (/^(127|10|0)\./.test(host) || host.startsWith('192.168.') || host.startsWith('169.254.')) return true;
  const m = /^172\.(\d+)\./.exec(host);
  if (m && Number(m[1]) >= 16 && Number(m[1]) <= 31) return true;
  const shared = /^100\.(\d+)\.\d+\.\d+$/.exec(host);
  return !!shared && Number(shared[1]) >= 64 && Number(shared[1]) <= 127;
}

/** Loopback, unspecified, unique-local, link-local, and IPv4-mapped or IPv4-compatible private addresses. */
function privateIpv6(bracketed: string): boolean {
  const a = bracketed.slice(1, -1).toLowerCase();
  if (a === '::1' || a === '::') return true;
  if (/^f[cd][0-9a-f]{0,2}:/.test(a) || /^fe[89ab][0-9a-f]?:/.test(a)) return true;
  // The URL parser writes ::ffff:127.0.0.1 as ::ffff:7f00:1 and ::10.203.0.1 as ::acb:1.
  const embedded = /^::(?:ffff:)?([0-9a-f]{1,4}):([0-9a-f]{1,4})$/.exec(a) ?? /^::()([0-9a-f]{1,4})$/.exec(a);
  if (embedded) {
    const hi = parseInt(embedded[1] || '0', 16);
    const lo = parseInt(embedded[2], 16);
    return privateIpv4(`${hi >> 8}.${hi & 255}.${lo >> 8}.${lo & 255}`);
  }
  return false;
}

/** Whether a link may be shown to the call: https, a public host, a platform video or a direct video file. */
export function isAllowedCinemaLink(text: string, d: Domains = configured): boolean {
  const link = text.trim();
  if (link.length > MAX_LINK_LENGTH) return false;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:') return false;
  const host = url.hostname.toLowerCase().replace(/\.$/, '');
  if (!host) return false;
  if (host === 'localhost' || /\.(localhost|local|internal)$/.test(host)) return false;
  if (privateIpv4(host)) return false;
  if (host.startsWith('[') && privateIpv6(host)) return false;
  if (platformVideoId(link, d)) return true;
  return /\.(mp4|webm|ogg|m3u8)$/i.test(url.pathname);
}

/** The longest media taken from the call, and the bound of a position while the length is unknown. */
export const MAX_MEDIA_SECONDS = 99999;

/** A position kept finite, not negative and within the media's length (MAX_MEDIA_SECONDS while unknown). */
export function clampCinemaTime(seconds: number, duration = 0): number {
  const top = duration > 0 ? Math.min(duration, MAX_MEDIA_SECONDS) : MAX_MEDIA_SECONDS;
  return Number.isFinite(seconds) ? Math.min(top, Math.max(0, seconds)) : 0;
}

/** A number read from a received field; anything else is 0. */
function num(v: unknown): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : 0;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export interface CinemaContext {
  now: number;
  stageChannelId: string | null;
  /** In a call: its room is connected, or reconnecting (the call is still the call's). */
  connected: boolean;
  /** The channel of the joined room (null while none is). */
  callChannelId: string | null;
  active: boolean;
  videoUrl: string;
  /** The stored length of the video shown (0 while unknown). */
  duration?: number;
}

export interface CinemaDecision {
  patch: Partial<typeof voiceStore>;
  /** A new video: bring the stage forward on this channel (null keeps the selection). */
  open: { channelId: string | null } | null;
}

/** What a received state changes here; null when it is not for this client. */
export function decideCinemaState(raw: unknown, ctx: CinemaContext): CinemaDecision | null {
  if (!raw || typeof raw !== 'object') return null;
  const s = raw as Record<string, unknown>;
  const named = text(s.channelId) || null;
  // In a call only the call's own channel plays here: another channel's video would be shown, and
  // the next control press would send it into this call.
  if (named && (ctx.connected ? named !== ctx.callChannelId : named !== ctx.stageChannelId)) return null;
  const link = text(s.videoUrl);
  if (link.trim() !== '' && !isAllowedCinemaLink(link)) {
    return { patch: { cinemaError: TEXT_RECEIVED_REFUSED }, open: null };
  }
  const isNew = !ctx.active || ctx.videoUrl !== link;
  const playing = s.isPlaying === true;
  let position = Math.max(0, num(s.currentTime));
  if (playing && s.sentAt !== undefined && s.sentAt !== null) {
    const sentAt = num(s.sentAt);
    if (sentAt > 0) {
      const elapsed = Math.max(0, (ctx.now - sentAt) / 1000);
      if (elapsed < ELAPSED_WINDOW_S) position += elapsed;
    }
  }
  const duration = Math.min(num(s.duration), MAX_MEDIA_SECONDS);
  // The length known for this video: the state's, else the one stored for the same video.
  const length = duration > 0 ? duration : isNew ? 0 : (ctx.duration ?? 0);
  const patch: Partial<typeof voiceStore> = {
    cinemaActive: link.trim() !== '',
    cinemaVideoUrl: link,
    cinemaCurrentTime: clampCinemaTime(position, length),
    cinemaIsPlaying: playing,
    cinemaHostName: text(s.hostName) || TEXT_MEMBER_FALLBACK,
    cinemaHostId: text(s.hostId),
    cinemaLastSyncedAt: ctx.now,
    cinemaError: null,
  };
  if (duration > 0) patch.cinemaDuration = duration;
  // Another channel's video never moves the selection away from the room this client is in.
  const switchable = named && (!ctx.connected || !ctx.stageChannelId || named === ctx.stageChannelId);
  const open = link.trim() !== '' && isNew ? { channelId: switchable ? named : null } : null;
  return { patch, open };
}

/** Called by the socket dispatcher with a received state. */
export function applyCinemaState(raw: CinemaState | null | undefined | unknown): void {
  const call = connectedChannelId();
  const d = decideCinemaState(raw, {
    now: Date.now(),
    stageChannelId: voiceStore.stageChannelId,
    connected: call !== null,
    callChannelId: call,
    active: voiceStore.cinemaActive,
    videoUrl: voiceStore.cinemaVideoUrl,
    duration: voiceStore.cinemaDuration,
  });
  if (!d) return;
  setVoiceStore(d.patch);
  if (d.open) {
    showVoiceView();
    if (d.open.channelId) setVoiceStore('stageChannelId', d.open.channelId);
    setVoiceStore('forceExpandStage', true);
  }
}

function cinemaChannel(): string | null {
  return connectedChannelId() || voiceStore.stageChannelId || voiceStore.connectingChannelId || null;
}

/** Every local change goes through here: the store first, then the frame to the call. */
export function syncCinema(videoUrl: string, currentTime: number, isPlaying: boolean, duration: number): void {
  const channelId = cinemaChannel();
  if (!channelId) return;
  const me = userStore.currentUser;
  const patch: Partial<typeof voiceStore> = {
    cinemaVideoUrl: videoUrl,
    cinemaCurrentTime: clampCinemaTime(currentTime),
    cinemaIsPlaying: isPlaying,
    cinemaActive: videoUrl.trim() !== '',
    cinemaHostId: me?.id ?? '',
    cinemaHostName: me?.displayName || TEXT_HOST_FALLBACK,
    cinemaLastSyncedAt: Date.now(),
    cinemaError: null,
  };
  if (typeof duration === 'number' && duration > 0) patch.cinemaDuration = Math.min(duration, MAX_MEDIA_SECONDS);
  setVoiceStore(patch);
  apiClient.sendWebSocketEvent({
    type: 'client.sync_cinema',
    payload: {
      channelId,
      videoUrl,
      currentTime: voiceStore.cinemaCurrentTime,
      isPlaying,
      duration: voiceStore.cinemaDuration,
    },
  });
}

export function requestCinemaState(channelId: string | null | undefined): void {
  if (channelId) apiClient.sendWebSocketEvent({ type: 'client.request_cinema_state', payload: { channelId } });
}

/** Times read mm:ss of whole seconds; minutes do not wrap at an hour. */
export function formatCinemaTime(seconds: number): string {
  const t = Math.floor(clampCinemaTime(seconds));
  return `${String(Math.floor(t / 60)).padStart(2, '0')}:${String(t % 60).padStart(2, '0')}`;
}

/** Back or forward: kept between 0 and the duration (a long bound while it is unknown). */
export function stepCinemaTime(current: number, delta: number, duration: number): number {
  return clampCinemaTime(current + delta, duration);
}

/** Tolerance before a player is moved to the shared position. */
export const DRIFT_TOLERANCE_S = 1.5;

export interface StepPlayer {
  position: number;
  /** Platform player state (1 playing, 3 buffering) or the element's paused flag. */
  playing: boolean;
  buffering?: boolean;
}

/** What keeping in step does to one player. */
export function stepDecision(p: StepPlayer, target: number, shouldPlay: boolean): { seek: boolean; play: boolean; pause: boolean } {
  return {
    seek: Math.abs(p.position - target) > DRIFT_TOLERANCE_S,
    play: shouldPlay && !p.playing && !p.buffering,
    pause: !shouldPlay && p.playing,
  };
}
