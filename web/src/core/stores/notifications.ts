// Desktop notifications, the chime and the in-app toast list.
import { createStore } from 'solid-js/store';
import { invoke, isDesktopHost } from '../native';
import { uiStore } from './ui';

/** This store's name, for frame handlers to say they write it (`Touches` in core/dispatcher). */
export const NOTIFICATIONS = 'core.notifications';
export const NOTIFICATIONS_KEY = 'qorvel_notifications_enabled';
export const SOUND_KEY = 'qorvel_notification_sound';
export const TOAST_LIFETIME_MS = 8000;
export const MAX_TOASTS = 4;
/** Longest title and body shown, in UTF-16 units; the rest becomes "…". */
export const MAX_TITLE_LENGTH = 200;
export const MAX_BODY_LENGTH = 1000;
/** At most this many notifications a window; the rest are counted into one summary. */
export const NOTIFY_WINDOW_MS = 1000;
export const NOTIFY_PER_WINDOW = 3;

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
export { state as notificationStore, setNotificationStore };

export function resetNotificationStore(): void {
  clearToastTimers();
  setNotificationStore(initial());
  resetCoalescing();
}

export function setNotificationsEnabled(on: boolean): void {
  setNotificationStore('enabled', on);
  writeFlag(NOTIFICATIONS_KEY, on);
}

export function setNotificationSound(on: boolean): void {
  setNotificationStore('soundEnabled', on);
  writeFlag(SOUND_KEY, on);
}

/** Each shown toast's removal timer; a reset or a dismissal cancels it. */
const toastTimers = new Map<string, ReturnType<typeof setTimeout>>();

function clearToastTimers(): void {
  for (const timer of toastTimers.values()) clearTimeout(timer);
  toastTimers.clear();
}

export function dismissToast(id: string): void {
  const timer = toastTimers.get(id);
  if (timer) clearTimeout(timer);
  toastTimers.delete(id);
  setNotificationStore(
    'toasts',
    state.toasts.filter((t) => t.id !== id),
  );
}

let toastSeq = 0;

function pushToast(toast: Omit<Toast, 'id'>): string {
  const id = `toast-${Date.now()}-${++toastSeq}`;
  const list = [...state.toasts, { ...toast, id }];
  const kept = list.slice(Math.max(0, list.length - MAX_TOASTS));
  // Toasts pushed out of the list take their timers with them.
  for (const t of list) if (!kept.includes(t) && toastTimers.has(t.id)) dismissToast(t.id);
  setNotificationStore('toasts', kept);
  toastTimers.set(
    id,
    setTimeout(() => dismissToast(id), TOAST_LIFETIME_MS),
  );
  return id;
}

export function playChime(): void {
  if (!state.soundEnabled) return;
  try {
    const Ctx: typeof AudioContext | undefined = window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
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

/** Text cut to max UTF-16 units with "…", never inside a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end) + '…';
}

let windowStart = -Infinity;
let shownInWindow = 0;
let held = 0;
let summaryTimer: ReturnType<typeof setTimeout> | null = null;

function resetCoalescing(): void {
  windowStart = -Infinity;
  shownInWindow = 0;
  held = 0;
  if (summaryTimer) clearTimeout(summaryTimer);
  summaryTimer = null;
}

/** True when a notification may show now; otherwise it is held for the summary. */
function admit(): boolean {
  const now = Date.now();
  if (now - windowStart >= NOTIFY_WINDOW_MS) {
    windowStart = now;
    shownInWindow = 0;
  }
  if (shownInWindow < NOTIFY_PER_WINDOW) {
    shownInWindow++;
    return true;
  }
  held++;
  if (!summaryTimer) summaryTimer = setTimeout(showSummary, Math.max(0, windowStart + NOTIFY_WINDOW_MS - now));
  return false;
}

export function summaryText(count: number): { title: string; body: string } {
  return uiStore.locale === 'ar' ? { title: 'قورفل', body: `إشعارات جديدة أخرى: ${count}` } : { title: 'Qorvel', body: `${count} more notifications` };
}

function showSummary(): void {
  summaryTimer = null;
  const count = held;
  held = 0;
  if (count === 0 || !state.enabled) return;
  // The summary opens the next window.
  windowStart = Date.now();
  shownInWindow = 1;
  const { title, body } = summaryText(count);
  deliver(title, body, { title, body, avatar: 'update' });
}

function deliver(shownTitle: string, text: string, toast: Omit<Toast, 'id'>): void {
  playChime();
  pushToast(toast);
  if (!isDesktopHost()) {
    webNotification(shownTitle, text);
    return;
  }
  invoke('show_os_notification', { title: shownTitle, body: text }).catch(() => webNotification(shownTitle, text));
}

/** An in-app toast about the app itself (not a message): shown even with notifications off. */
export function showNotice(title: string, body = ''): void {
  pushToast({ title, body });
}

/**
 * Shows a desktop notification and an in-app toast carrying the click action.
 * Texts are cut to a readable length; a burst beyond a few a second is folded
 * into one summary notification.
 */
export function notify(title: string, body?: string, avatar?: string, context?: string, onClick?: () => void): void {
  if (!state.enabled) return;
  if (!admit()) return;
  const shortTitle = cutText(title, MAX_TITLE_LENGTH);
  const shownTitle = cutText(context ? `${title} • ${context}` : title, MAX_TITLE_LENGTH);
  const text = cutText(body ?? '', MAX_BODY_LENGTH);
  const channel = context && context.startsWith('#') ? cutText(context.slice(1), MAX_TITLE_LENGTH) : undefined;
  deliver(shownTitle, text, { title: shortTitle, body: text, avatar, channelName: channel, onClick });
}
