// Wires the main window together: socket dispatcher, checks, restore, hotkeys and timers.
import { apiClient } from './api';
import { invoke, isDesktopHost, listen } from './native';
import type { ActiveGame } from '@shared/records';
import { handleServerEvent } from './dispatcher';
import { checkForUpdates, loadClientMeta } from './update';
import { restoreSessionOnStart, watchSessionRefusal } from './auth';
import { setUiStore, uiStore } from './stores/ui';
import { setUserStore, userStore } from './stores/user';
import { refreshServerMembers, setNavStore, subscribeOpenServer } from '../community/nav';
import {
  captureInstantClip,
  listenOverlayCommands,
  publishOverlayState,
  refreshTelemetry,
  refreshAudioDevices,
  refreshProcessPerf,
  setVoiceStore,
  toggleMicrophone,
  voiceStore,
} from '../voice/voice';
import { roomController } from '../voice/room';
import { navStore } from '../community/nav';

export const TELEMETRY_TICK_MS = 1000;
export const HEALTH_TICK_MS = 20000;
export const MEMBERS_TICK_MS = 60000;
export const ACTIVITY_TICK_MS = 30000;

export function toggleCommandPalette(): void {
  // The palette lives in the signed-in shell; a press on the sign-in screen must not open it later.
  if (!uiStore.showCommandPalette && !userStore.currentUser) return;
  setUiStore('showCommandPalette', !uiStore.showCommandPalette);
}

export async function toggleOverlayWindow(): Promise<void> {
  try {
    if (!isDesktopHost()) throw new Error('no host');
    await invoke('toggle_overlay_window');
  } catch {
    setVoiceStore('overlayVisible', !voiceStore.overlayVisible);
  }
}

export function handleHotkeyDown(e: KeyboardEvent): void {
  const ctrl = e.ctrlKey;
  if (e.code === 'F9') {
    e.preventDefault();
    void captureInstantClip();
  } else if (ctrl && e.shiftKey && e.code === 'KeyO') {
    e.preventDefault();
    void toggleOverlayWindow();
  } else if (ctrl && e.shiftKey && e.code === 'KeyM') {
    e.preventDefault();
    if (voiceStore.telemetry.connected) void toggleMicrophone();
  } else if ((ctrl || e.metaKey) && !e.shiftKey && e.code === 'KeyK') {
    e.preventDefault();
    toggleCommandPalette();
  } else if (e.code === 'KeyV') {
    pushToTalkDown();
  }
}

export function handleHotkeyUp(e: KeyboardEvent): void {
  if (e.code === 'KeyV' && voiceStore.pttActive) {
    setVoiceStore('pttActive', false);
    roomController.setMicrophoneEnabled(false).catch(() => {});
  }
}

function focusInField(): boolean {
  const el = document.activeElement;
  if (!el) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || (el as HTMLElement).isContentEditable;
}

// Holding V keeps the microphone open while push-to-talk is on and a call is connected.
function pushToTalkDown(): void {
  if (!voiceStore.pttEnabled || !voiceStore.telemetry.connected || voiceStore.pttActive || focusInField()) return;
  setVoiceStore('pttActive', true);
  roomController.setMicrophoneEnabled(true).catch(() => {});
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

export function handleLaunchLink(link: unknown): void {
  if (typeof link !== 'string' || !link.includes('invite/')) return;
  if (link.length > MAX_LAUNCH_LINK_LENGTH || CONTROL_CHARACTERS.test(link)) return;
  setNavStore('inviteInputCode', link);
  setUiStore({ serverModalTab: 'join', showServerModal: true });
}

export function startApp(): () => void {
  const cleanups: Array<() => void> = [];
  cleanups.push(apiClient.onWebSocketEvent(handleServerEvent));
  // Every (re)connect subscribes the open server again.
  cleanups.push(apiClient.onWebSocketOpen(subscribeOpenServer));
  cleanups.push(watchSessionRefusal());
  cleanups.push(listenOverlayCommands());

  void loadClientMeta().then(() => checkForUpdates());
  void restoreSessionOnStart();
  if (voiceStore.showStats) void refreshProcessPerf();
  void refreshAudioDevices();
  if (isDesktopHost()) {
    invoke('register_deep_link_protocol').catch(() => {});
    invoke<string | null>('get_launch_deep_link').then(handleLaunchLink, () => {});
  }
  let unlistenTray: (() => void) | null = null;
  let torn = false;
  void listen('tray-toggle-mic', () => {
    if (voiceStore.telemetry.connected) void toggleMicrophone();
  }).then((un) => {
    if (torn) un();
    else unlistenTray = un;
  });
  cleanups.push(() => {
    torn = true;
    unlistenTray?.();
  });

  window.addEventListener('keydown', handleHotkeyDown);
  window.addEventListener('keyup', handleHotkeyUp);
  cleanups.push(() => {
    window.removeEventListener('keydown', handleHotkeyDown);
    window.removeEventListener('keyup', handleHotkeyUp);
  });

  const timers = [
    setInterval(() => {
      if (voiceStore.telemetry.connected || voiceStore.telemetry.screenShareActive || navStore.activeVoiceChannelId) {
        void refreshTelemetry().then(publishOverlayState, () => {});
      }
    }, TELEMETRY_TICK_MS),
    setInterval(() => {
      if (voiceStore.showStats) void refreshProcessPerf();
      void checkForUpdates();
    }, HEALTH_TICK_MS),
    setInterval(() => void refreshServerMembers(), MEMBERS_TICK_MS),
    setInterval(() => void activityTick(), ACTIVITY_TICK_MS),
  ];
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
