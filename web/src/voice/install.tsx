// The voice feature: what it registers with the core and starts with the app.
import { Show } from 'solid-js';
import type { CinemaState, VoiceState } from '@shared/records';
import { on, isObj, isText } from '../core/dispatcher';
import { invoke, isDesktopHost, listen } from '../core/native';
import {
  beforeSessionEnd,
  onAppStart,
  onSessionEnd,
  onSettingsOpened,
  registerCallProbe,
  registerPaletteSource,
  registerRoute,
  registerSettingsTab,
  registerSlot,
} from '../core/registry';
import { navStore } from '../community/nav';
import { registerProfileExtra, registerVoiceChannels, VOICE_CALL } from '../community/extensions';
import { afterResync } from '../community/resync';
import { removeVoiceParticipant, setInitialVoiceStates, updateVoiceParticipant, VOICE_LISTS } from './participants';
import { voiceEndpoints } from './api';
import { roomController } from './room';
import { callShown } from './store';
import { followDeviceChange, refreshAudioDevices } from './devices';
import { CallStrip, MembersToggle } from './in-chat';
import { lazyView } from '../core/lazy';

const views = () => import('./views');
const InAppOverlay = lazyView(views, 'InAppOverlay');
const OverlayView = lazyView(views, 'OverlayView');
const PerformanceStrip = lazyView(views, 'PerformanceStrip');
const ProfileVolume = lazyView(views, 'ProfileVolume');
const SidebarVoiceRow = lazyView(views, 'SidebarVoiceRow');
const ScreenSharePicker = lazyView(views, 'ScreenSharePicker');
const UserPanel = lazyView(views, 'UserPanel');
const VoiceStage = lazyView(views, 'VoiceStage');
const VoiceNotice = lazyView(views, 'VoiceNotice');
// The audio tab loads when the settings first show it.
const AudioTab = lazyView(() => import('./settings'), 'AudioTab');
import { applyCinemaState } from './cinema';
import { captureInstantClip } from '../chat/clip';
import { listenOverlayCommands, publishOverlayState } from './overlay';
import {
  callServerAndChannel,
  channelRemoved,
  connectedChannelId,
  endCallForSignOut,
  followRoom,
  joinVoiceChannel,
  refreshProcessPerf,
  refreshTelemetry,
  resetAccountCallState,
  restateCall,
  serverRemoved,
  setVoiceStore,
  showVoiceStage,
  toggleMicrophone,
  voiceStore,
} from './voice';

export const TELEMETRY_TICK_MS = 1000;
export const PERF_TICK_MS = 20000;

export async function toggleOverlayWindow(): Promise<void> {
  try {
    if (!isDesktopHost()) throw new Error('no host');
    await invoke('toggle_overlay_window');
  } catch {
    setVoiceStore('overlayVisible', !voiceStore.overlayVisible);
  }
}

function focusInField(): boolean {
  const el = document.activeElement;
  if (!el) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || (el as HTMLElement).isContentEditable;
}

// Holding V (alone) keeps the microphone open while push-to-talk is on and a call is connected;
// letting go, or the window losing the focus, puts it back as it was before.
let micBeforePtt = false;
let pttWork: Promise<unknown> = Promise.resolve();

function setPttMicrophone(on: boolean): void {
  pttWork = pttWork
    .then(() => roomController.setMicrophoneEnabled(on))
    .then(() => refreshTelemetry())
    .catch(() => {});
}

function pushToTalkDown(e: KeyboardEvent): void {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  if (!voiceStore.pttEnabled || !voiceStore.telemetry.connected || voiceStore.pttActive || focusInField()) return;
  micBeforePtt = roomController.isMicrophoneEnabled();
  setVoiceStore('pttActive', true);
  if (!micBeforePtt) setPttMicrophone(true);
}

export function releasePushToTalk(): void {
  if (!voiceStore.pttActive) return;
  setVoiceStore('pttActive', false);
  if (!micBeforePtt) setPttMicrophone(false);
}

export function handleVoiceKeyDown(e: KeyboardEvent): void {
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
  } else if (e.code === 'KeyV') {
    pushToTalkDown(e);
  }
}

export function handleVoiceKeyUp(e: KeyboardEvent): void {
  if (e.code === 'KeyV') releasePushToTalk();
}

function CallPing() {
  return (
    <Show when={voiceStore.telemetry.connected}>
      <span dir="ltr" class="font-mono">
        {voiceStore.telemetry.rttMs}ms
      </span>
    </Show>
  );
}

function startVoice(): () => void {
  const stops: Array<() => void> = [listenOverlayCommands()];
  if (voiceStore.showStats) void refreshProcessPerf();
  void refreshAudioDevices();

  let unlistenTray: (() => void) | null = null;
  let torn = false;
  void listen('tray-toggle-mic', () => {
    if (voiceStore.telemetry.connected) void toggleMicrophone();
  }).then((un) => {
    if (torn) un();
    else unlistenTray = un;
  });
  stops.push(() => {
    torn = true;
    unlistenTray?.();
  });

  window.addEventListener('keydown', handleVoiceKeyDown);
  window.addEventListener('keyup', handleVoiceKeyUp);
  window.addEventListener('blur', releasePushToTalk);
  stops.push(() => {
    window.removeEventListener('keydown', handleVoiceKeyDown);
    window.removeEventListener('keyup', handleVoiceKeyUp);
    window.removeEventListener('blur', releasePushToTalk);
  });

  // Devices plugged in or out: the lists and the chosen devices follow.
  const devices = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
  const onDeviceChange = () => void followDeviceChange().catch(() => {});
  devices?.addEventListener?.('devicechange', onDeviceChange);
  stops.push(() => devices?.removeEventListener?.('devicechange', onDeviceChange));

  let wasLive = false;
  const timers = [
    setInterval(() => {
      if (callShown() || voiceStore.telemetry.screenShareActive || voiceStore.stageChannelId) {
        wasLive = true;
        void refreshTelemetry().then(publishOverlayState, () => {});
      } else if (wasLive) {
        // The overlay window shows the end of the call (leave, drop or sign-out), not the last call.
        wasLive = false;
        publishOverlayState();
      }
    }, TELEMETRY_TICK_MS),
    setInterval(() => {
      if (voiceStore.showStats) void refreshProcessPerf();
    }, PERF_TICK_MS),
  ];
  stops.push(() => timers.forEach(clearInterval));
  return () => stops.reverse().forEach((f) => f());
}

export function installVoice(): () => void {
  const undo = [
    on(
      'server.ready',
      (p) => {
        if (p.voiceStates != null) setInitialVoiceStates(p.voiceStates);
        const channelId = connectedChannelId() ?? voiceStore.stageChannelId;
        if (Array.isArray(p.cinemaStates) && channelId) {
          const entry = (p.cinemaStates as CinemaState[]).find((c) => isObj(c) && c.channelId === channelId);
          // The list holds every watch-together going on: none for this channel means it ended.
          if (entry) applyCinemaState(entry);
          else if (voiceStore.cinemaActive) applyCinemaState({ channelId, videoUrl: '' });
        }
      },
      { reads: [VOICE_CALL], writes: [VOICE_LISTS, VOICE_CALL] },
    ),
    // A new socket: the service forgot the call with the old one. Told again once a gap's lists
    // were read, so a call whose channel went meanwhile has ended rather than being restated.
    afterResync(restateCall),
    on(
      'server.voice_participant_updated',
      (p) => {
        const state = p.state as VoiceState | undefined;
        if (isObj(state)) updateVoiceParticipant(state.channelId, state);
      },
      { writes: [VOICE_LISTS] },
    ),
    on(
      'server.presence_updated',
      (p) => {
        if (isText(p.userId) && p.online === false) removeVoiceParticipant(p.userId);
      },
      { writes: [VOICE_LISTS] },
    ),
    // A state naming no channel is still applied (decided by applyCinemaState).
    on('server.cinema_synced', (p) => applyCinemaState(p as unknown as CinemaState), { reads: [VOICE_CALL], writes: [VOICE_CALL] }),

    // The room's participants and drops, followed while the feature is installed.
    followRoom(),

    registerSlot('main', { id: 'voice-stage', order: 0, when: () => navStore.activeChannelKind === 'voice', component: VoiceStage }),
    // The theatre takes the members column's place.
    registerSlot('members', { id: 'voice-theater', order: 0, when: () => voiceStore.theaterMode, component: () => null }),
    registerSlot('userPanel', { id: 'voice-user-panel', component: UserPanel }),
    registerSlot('titleBar', { id: 'voice-stats', component: PerformanceStrip }),
    registerSlot('connectionStatus', { id: 'voice-ping', component: CallPing }),
    registerSlot('chatHeader', { id: 'voice-members-toggle', component: MembersToggle }),
    registerSlot('chatStatus', { id: 'voice-call-strip', when: () => !!connectedChannelId(), component: CallStrip }),
    // What the call's last action said, also under the chat (a share started from the user panel there).
    registerSlot('chatStatus', { id: 'voice-notice', order: 1, when: () => !!voiceStore.stageNotice, component: VoiceNotice }),
    registerSlot('overlays', { id: 'voice-screen-share', order: 30, component: ScreenSharePicker }),
    registerSlot('overlays', { id: 'voice-in-app-overlay', order: 50, component: InAppOverlay }),
    registerSettingsTab({ id: 'audio', label: 'الصوت وجودة البث', heading: 'إعدادات الصوت والبث', order: 40, component: AudioTab }),
    registerPaletteSource(120, (q) => {
      const title = voiceStore.telemetry.micEnabled ? 'كتم المايك' : 'تفعيل المايك';
      const subtitle = 'تبديل حالة كتم الميكروفون';
      if (q && !title.toLowerCase().includes(q) && !subtitle.toLowerCase().includes(q)) return [];
      return [{ id: 'act-mic', type: 'action', title, subtitle, icon: 'mic', run: () => void toggleMicrophone() }];
    }),
    registerRoute('overlay', OverlayView),
    registerVoiceChannels({
      row: SidebarVoiceRow,
      join: (channelId) => joinVoiceChannel(channelId),
      open: showVoiceStage,
      beforeRemove: channelRemoved,
      beforeServerRemoved: serverRemoved,
      callPlace: callServerAndChannel,
      loadServer: async (serverId) => {
        const list = await voiceEndpoints.listServerVoiceStates(serverId);
        return () => {
          if (Array.isArray(list) && list.length) setInitialVoiceStates(list);
        };
      },
    }),
    registerProfileExtra('voice-volume', ProfileVolume),
    registerCallProbe(() => voiceStore.telemetry.connected || !!connectedChannelId()),
    beforeSessionEnd(endCallForSignOut),
    onSessionEnd(() => {
      // Volumes, deafen, the devices, watch-together and the overlay flags were this account's.
      resetAccountCallState();
      void import('./share').then(
        (m) => m.resetStageChoices(),
        () => {},
      );
      publishOverlayState();
    }),
    onSettingsOpened(() => void refreshAudioDevices()),
    onAppStart(startVoice),
  ];
  return () => undo.reverse().forEach((f) => f());
}
