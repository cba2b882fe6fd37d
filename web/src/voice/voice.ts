// Call state and the voice actions the core calls.
import { createStore } from 'solid-js/store';
import { apiClient } from '../core/api';
import { invoke, isDesktopHost } from '../core/native';
import type { CinemaState } from '@shared/records';
import { navStore, setNavStore, updateVoiceParticipant } from '../community/nav';
import { roomController, type StreamTelemetry } from './room';

export interface AudioDevice {
  deviceId: string;
  label: string;
}

export interface ScreenShareProfile {
  id: '1080p30' | '1080p60' | '1440p30';
  labelAr: string;
  labelEn: string;
  maxBitrate: number;
}

export const SCREEN_SHARE_PROFILES: ScreenShareProfile[] = [
  { id: '1080p30', labelAr: '1080p بمعدل 30 إطاراً', labelEn: '1080p 30fps', maxBitrate: 4_500_000 },
  { id: '1080p60', labelAr: '1080p بمعدل 60 إطاراً', labelEn: '1080p 60fps', maxBitrate: 8_000_000 },
  { id: '1440p30', labelAr: '1440p بمعدل 30 إطاراً', labelEn: '1440p 30fps', maxBitrate: 9_000_000 },
];

function initial() {
  return {
    telemetry: { connected: false, actualFps: 0, rttMs: 0 } as StreamTelemetry,
    showStats: false,
    overlayVisible: false,
    micEnabled: true,
    screenSharing: false,
    audioInputs: [] as AudioDevice[],
    audioOutputs: [] as AudioDevice[],
    selectedInputId: '',
    selectedOutputId: '',
    selectedProfile: '1080p30' as ScreenShareProfile['id'],
    procPerf: null as null | { privateWorkingSetMb: number; cpuPercent: number; processCount: number },
    cinema: null as CinemaState | null,
    theaterMode: false,
    pttEnabled: false,
    pttActive: false,
  };
}

const [state, setVoiceStore] = createStore(initial());
export const voiceStore = state;
export { setVoiceStore };

export function resetVoiceStore(): void {
  setVoiceStore(initial());
}

export async function refreshAudioDevices(): Promise<void> {
  try {
    if (!navigator.mediaDevices?.enumerateDevices) return;
    const devices = await navigator.mediaDevices.enumerateDevices();
    setVoiceStore({
      audioInputs: devices.filter((d) => d.kind === 'audioinput').map((d) => ({ deviceId: d.deviceId, label: d.label })),
      audioOutputs: devices.filter((d) => d.kind === 'audiooutput').map((d) => ({ deviceId: d.deviceId, label: d.label })),
    });
  } catch {
    /* ignored */
  }
}

export function applyInputDevice(id: string): void {
  setVoiceStore('selectedInputId', id);
}

export function applyOutputDevice(id: string): void {
  setVoiceStore('selectedOutputId', id);
}

function sendVoiceState(channelId: string | null): void {
  apiClient.sendWebSocketEvent({
    type: 'client.voice_state',
    payload: {
      serverId: navStore.activeServerId ?? '',
      channelId,
      muted: channelId ? !state.micEnabled : false,
      deafened: false,
      speaking: false,
    },
  });
}

export async function toggleMicrophone(): Promise<void> {
  const on = !state.micEnabled;
  setVoiceStore('micEnabled', on);
  try {
    await roomController.setMicrophoneEnabled(on);
  } catch {
    /* ignored */
  }
  if (state.telemetry.connected) sendVoiceState(navStore.activeVoiceChannelId);
}

export async function joinVoiceChannel(channelId: string): Promise<void> {
  setNavStore({ activeVoiceChannelId: channelId, activeChannelKind: 'voice' });
  try {
    const token = await apiClient.issueVoiceToken(channelId);
    await roomController.connect(token.livekitUrl, token.token);
    setVoiceStore('telemetry', roomController.collectTelemetry());
    sendVoiceState(channelId);
    apiClient.sendWebSocketEvent({ type: 'client.request_cinema_state', payload: { channelId } });
  } catch {
    /* the voice stage shows the state */
  }
}

export async function leaveVoiceChannel(): Promise<void> {
  await roomController.disconnectRoom();
  setNavStore('activeVoiceChannelId', null);
  setVoiceStore('telemetry', roomController.collectTelemetry());
  sendVoiceState(null);
}

/** Applied when it names no channel, names the joined voice channel, or a call is up. */
export function applyCinemaState(cinema: CinemaState | null | undefined): void {
  if (!cinema) return;
  const named = typeof cinema.channelId === 'string' && cinema.channelId !== '' ? cinema.channelId : null;
  if (named && named !== navStore.activeVoiceChannelId && !state.telemetry.connected) return;
  setVoiceStore('cinema', cinema);
}

export function publishOverlayState(): void {
  /* filled by the overlay */
}

export function listenOverlayCommands(): () => void {
  return () => {};
}

export async function captureInstantClip(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    await invoke('save_instant_clip');
  } catch {
    /* ignored */
  }
}

export async function refreshProcessPerf(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    const perf = await invoke<{ privateWorkingSetMb: number; cpuPercent: number; processCount: number }>('get_process_tree_perf');
    setVoiceStore('procPerf', perf);
  } catch {
    /* ignored */
  }
}

export { updateVoiceParticipant };
