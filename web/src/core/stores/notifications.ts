// Desktop notifications, the chime and the in-app toast list.
import { createStore } from 'solid-js/store';
import { invoke, isDesktopHost } from '../native';

export const NOTIFICATIONS_KEY = 'qorvel_notifications_enabled';
export const SOUND_KEY = 'qorvel_notification_sound';
export const TOAST_LIFETIME_MS = 8000;
export const MAX_TOASTS = 4;

export interface Toast {
  id: string;
  title: string;
  body: string;
  avatar?: string;
  channelName?: string;
  onClick?: () => void;
}

function readFlag(key: string): boolean {
  try {
    return localStorage.getItem(key) !== 'false';
  } catch {
    return true;
  }
}

function writeFlag(key: string, on: boolean): void {
  try {
    localStorage.setItem(key, on ? 'true' : 'false');
  } catch {
    /* ignored */
  }
}

function initial() {
  return { enabled: readFlag(NOTIFICATIONS_KEY), soundEnabled: readFlag(SOUND_KEY), toasts: [] as Toast[] };
}

const [state, setNotificationStore] = createStore(initial());
export const notificationStore = state;
export { setNotificationStore };

export function resetNotificationStore(): void {
  setNotificationStore(initial());
}

export function setNotificationsEnabled(on: boolean): void {
  setNotificationStore('enabled', on);
  writeFlag(NOTIFICATIONS_KEY, on);
}

export function setNotificationSound(on: boolean): void {
  setNotificationStore('soundEnabled', on);
  writeFlag(SOUND_KEY, on);
}

export function dismissToast(id: string): void {
  setNotificationStore('toasts', state.toasts.filter((t) => t.id !== id));
}

let toastSeq = 0;

function pushToast(toast: Omit<Toast, 'id'>): string {
  const id = `toast-${Date.now()}-${++toastSeq}`;
  const list = [...state.toasts, { ...toast, id }];
  setNotificationStore('toasts', list.slice(Math.max(0, list.length - MAX_TOASTS)));
  setTimeout(() => dismissToast(id), TOAST_LIFETIME_MS);
  return id;
}

export function playChime(): void {
  if (!state.soundEnabled) return;
  try {
    const Ctx: typeof AudioContext | undefined =
      window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctx) return;
    const ctx = new Ctx();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'sine';
    osc.connect(gain);
    gain.connect(ctx.destination);
    const t = ctx.currentTime;
    osc.frequency.setValueAtTime(659.25, t);
    osc.frequency.exponentialRampToValueAtTime(783.99, t + 0.08);
    gain.gain.setValueAtTime(0.001, t);
    gain.gain.exponentialRampToValueAtTime(0.18, t + 0.03);
    gain.gain.exponentialRampToValueAtTime(0.001, t + 0.22);
    osc.start(t);
    osc.stop(t + 0.22);
    setTimeout(() => {
      ctx.close().catch(() => {});
    }, 350);
  } catch {
    /* audio unavailable */
  }
}

function webNotification(title: string, body: string): void {
  try {
    if (typeof Notification !== 'undefined' && Notification.permission === 'granted') new Notification(title, { body });
  } catch {
    /* ignored */
  }
}

/** Shows a desktop notification and an in-app toast carrying the click action. */
export function notify(title: string, body?: string, avatar?: string, context?: string, onClick?: () => void): void {
  if (!state.enabled) return;
  playChime();
  const shownTitle = context ? `${title} • ${context}` : title;
  const text = body ?? '';
  pushToast({
    title,
    body: text,
    avatar,
    channelName: context && context.startsWith('#') ? context.slice(1) : undefined,
    onClick,
  });
  if (!isDesktopHost()) {
    webNotification(shownTitle, text);
    return;
  }
  invoke('show_os_notification', { title: shownTitle, body: text }).catch(() => webNotification(shownTitle, text));
}
