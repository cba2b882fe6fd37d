// Wires the main window together: the frame dispatcher, checks, restore, the palette hotkey,
// activity reports, and whatever the features start with the app.
import { apiClient } from './api';
import { invoke, isDesktopHost } from './native';
import type { ActiveGame } from '@shared/records';
import { handleServerEvent } from './dispatcher';
import { checkForUpdates, loadClientMeta, requestUpdateCheck } from './update';
import { restoreSessionOnStart, watchSessionRefusal } from './auth';
import { runAppStart, runLaunchLink } from './registry';
import { setUiStore, uiStore } from './stores/ui';
import { setUserStore, userStore } from './stores/user';

export const HEALTH_TICK_MS = 20000;
export const ACTIVITY_TICK_MS = 30000;

export function toggleCommandPalette(): void {
  // The palette lives in the signed-in shell; a press on the sign-in screen must not open it later.
  if (!uiStore.showCommandPalette && !userStore.currentUser) return;
  setUiStore('showCommandPalette', !uiStore.showCommandPalette);
}

export function handleHotkeyDown(e: KeyboardEvent): void {
  if ((e.ctrlKey || e.metaKey) && !e.shiftKey && e.code === 'KeyK') {
    e.preventDefault();
    toggleCommandPalette();
  }
}

let lastReportedGame = '';

export function _resetActivityForTests(): void {
  lastReportedGame = '';
}

export async function activityTick(): Promise<void> {
  if (!userStore.shareActivity || !userStore.currentUser || !isDesktopHost()) return;
  try {
    const game = await invoke<ActiveGame | null>('get_active_game');
    const name = game && typeof game.name === 'string' ? game.name : '';
    if (name === lastReportedGame) return;
    lastReportedGame = name;
    setUserStore({ currentGameActivity: game ?? null });
    const payload = game
      ? {
          name,
          details: game.details || '',
          executable: game.executable || '',
          startedAtEpochSec: game.startedAtEpochSec || Math.floor(Date.now() / 1000),
        }
      : { name: '' };
    apiClient.sendWebSocketEvent({ type: 'client.update_activity', payload });
  } catch {
    /* ignored */
  }
}

/** Launch links longer than this, or holding a control character, are ignored. */
export const MAX_LAUNCH_LINK_LENGTH = 2048;
// C0, DEL, C1 and the bidirectional formatting controls (which show a text in another order than it is sent).
const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

/** A launch link that passes the checks goes to the features (an invite opens the join dialog). */
export function handleLaunchLink(link: unknown): void {
  if (typeof link !== 'string') return;
  if (link.length > MAX_LAUNCH_LINK_LENGTH || CONTROL_CHARACTERS.test(link)) return;
  runLaunchLink(link);
}

/**
 * The connection indicator follows the socket too: a drop shows at once and
 * asks for a health check, so a service that went away shows within seconds.
 */
export function watchSocketState(): () => void {
  return apiClient.socket.onStateChange((open) => {
    if (open) {
      setUserStore('socketOnline', true);
      return;
    }
    setUserStore('socketOnline', userStore.currentUser ? false : null);
    requestUpdateCheck();
  });
}

export function startApp(): () => void {
  const cleanups: Array<() => void> = [];
  cleanups.push(apiClient.onWebSocketEvent(handleServerEvent));
  cleanups.push(watchSessionRefusal());
  cleanups.push(watchSocketState());
  cleanups.push(...runAppStart());

  void loadClientMeta().then(() => checkForUpdates());
  void restoreSessionOnStart();
  if (isDesktopHost()) {
    invoke('register_deep_link_protocol').catch(() => {});
    invoke<string | null>('get_launch_deep_link').then(handleLaunchLink, () => {});
  }

  window.addEventListener('keydown', handleHotkeyDown);
  cleanups.push(() => window.removeEventListener('keydown', handleHotkeyDown));

  const timers = [setInterval(() => void checkForUpdates(), HEALTH_TICK_MS), setInterval(() => void activityTick(), ACTIVITY_TICK_MS)];
  cleanups.push(() => timers.forEach(clearInterval));

  return () => {
    for (const c of cleanups.reverse()) {
      try {
        c();
      } catch {
        /* ignored */
      }
    }
  };
}
