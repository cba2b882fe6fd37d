// Call state and the voice actions: join, leave, microphone, deafen, the
// channel's participant list and the audio devices.
import { reconcile } from 'solid-js/store';
import { apiClient } from '../core/api';
import { errorText, invoke, isDesktopHost } from '../core/native';
import { setUiStore } from '../core/stores/ui';
import { userStore } from '../core/stores/user';
import { navStore, setNavStore } from '../community/nav';
import {
  removeVoiceParticipant,
  resetVoiceParticipants,
  setChannelParticipants,
  updateVoiceParticipant,
  voiceParticipants,
  type VoiceParticipant,
} from './participants';
import { CONNECT_SUPERSEDED, roomController, type AudioDevice, type RoomParticipant, type StreamTelemetry } from './room';
import { screenShareProfileList } from './profiles';
import { voiceEndpoints } from './api';
import { requestCinemaState } from './cinema';
import { initialVoiceState, setVoiceStore, voiceStore as state, type ProcessTreePerf } from './store';

export type { AudioDevice, StreamTelemetry };
export const SCREEN_SHARE_PROFILES = screenShareProfileList;

export const TEXT_JOIN_NEEDS_CHANNEL = 'يجب تسجيل الدخول واختيار غرفة صوتية صالحة للاتصال.';

export { setVoiceStore, voiceStore, type ProcessTreePerf } from './store';

export function resetVoiceStore(): void {
  telemetrySeq++;
  appliedTelemetrySeq = telemetrySeq;
  joinInFlight = null;
  setVoiceStore(initialVoiceState());
  resetVoiceParticipants();
}

/** The room's participants as the last telemetry saw them. */
export function roomParticipants(): RoomParticipant[] {
  return state.telemetry?.participants ?? [];
}

export function isStageExpanded(): boolean {
  return !!state.watchedStreamIdentity || state.theaterMode || state.forceExpandStage;
}

// ---- telemetry --------------------------------------------------------------

let telemetrySeq = 0;
let appliedTelemetrySeq = 0;

/** Collects a new record; a result that a later request already overtook is dropped. */
export async function refreshTelemetry(): Promise<StreamTelemetry> {
  const seq = ++telemetrySeq;
  const t = await roomController.collectTelemetry();
  if (seq > appliedTelemetrySeq) {
    appliedTelemetrySeq = seq;
    // Merged by participant, so a view keeps the rows of those still there and redraws only what changed.
    setVoiceStore('telemetry', reconcile(t, { key: 'identity' }));
    setVoiceStore('audioBlocked', roomController.isAudioPlaybackBlocked());
  }
  return state.telemetry;
}

// ---- participants -------------------------------------------------------------

function ownUserMatches(identity: string): boolean {
  const u = userStore.currentUser;
  return !!u && (u.id === identity || u.username === identity);
}

/** One room participant as a voice-list entry, with the member's name and colour. */
export function toVoiceEntry(p: RoomParticipant, ownDeafened: boolean): VoiceParticipant {
  const member = navStore.members.find((m) => m.userId === p.identity || m.username === p.identity);
  const own = ownUserMatches(p.identity);
  return {
    userId: p.identity,
    username: member?.username || p.displayName,
    displayName: p.displayName || member?.displayName || p.identity,
    avatarColor: member?.avatarColor || (own ? userStore.currentUser?.avatarColor : undefined),
    muted: p.isMuted,
    // The room does not say who is deafened; only the own state is known here.
    deafened: own ? ownDeafened : false,
    speaking: p.isSpeaking,
  };
}

export function syncVoiceParticipants(): void {
  const channelId = navStore.activeVoiceChannelId;
  const t = state.telemetry;
  if (!channelId || !t.connected || t.participants.length === 0) return;
  const list = t.participants.map((p) => toVoiceEntry(p, t.deafened));
  setChannelParticipants(channelId, list);
}

roomController.onParticipantChange(() => {
  if (!state.telemetry.connected && !roomController.room) return;
  void refreshTelemetry().then(syncVoiceParticipants, () => {});
});

// ---- voice-state frames ---------------------------------------------------------

function sendVoiceState(channelId: string | null, muted: boolean, deafened: boolean): void {
  apiClient.sendWebSocketEvent({
    type: 'client.voice_state',
    payload: { serverId: navStore.activeServerId ?? '', channelId, muted, deafened, speaking: false },
  });
}

/** The channel the own state belongs to: the active voice channel while in a call, else none. */
function callChannel(): string | null {
  return state.telemetry.connected ? navStore.activeVoiceChannelId : null;
}

// ---- joining and leaving ----------------------------------------------------------

let joinInFlight: Promise<void> | null = null;

function firstVoiceChannelId(): string | null {
  return navStore.channels.find((c) => c.kind === 'voice')?.id ?? null;
}

/** Joins a voice channel; a join while another is under way is the same join. */
export function joinVoiceChannel(channelId?: string | null): Promise<void> {
  if (joinInFlight) return joinInFlight;
  const run = runJoin(channelId ?? null).finally(() => {
    if (joinInFlight === run) joinInFlight = null;
  });
  joinInFlight = run;
  return run;
}

export function isJoining(): boolean {
  return joinInFlight !== null;
}

async function runJoin(channelId: string | null): Promise<void> {
  setUiStore('errorMessage', '');
  setNavStore('activeChannelKind', 'voice');
  const target = channelId || navStore.activeVoiceChannelId || firstVoiceChannelId();
  setVoiceStore('connectingChannelId', target);
  const user = userStore.currentUser;
  const epoch = roomController.leaveEpoch();
  const roomIdentity = roomController.getLocalParticipantIdentity();
  const previousChannel = navStore.activeVoiceChannelId;
  const previousEntry = previousChannel
    ? voiceParticipants.byChannel[previousChannel]?.find((p) => p.userId === user?.id || p.userId === roomIdentity)
    : undefined;
  const wasInRoom = roomController.room !== null;
  const aborted = () => roomController.leaveEpoch() !== epoch;
  const stopIfCalledOff = () => {
    if (aborted()) throw new Error(CONNECT_SUPERSEDED);
  };
  try {
    if (!target || !user) throw new Error(TEXT_JOIN_NEEDS_CHANNEL);
    setNavStore('activeVoiceChannelId', target);
    updateVoiceParticipant(target, {
      userId: user.id,
      username: user.username,
      displayName: user.displayName,
      avatarColor: user.avatarColor,
      muted: false,
      deafened: false,
      speaking: false,
    });
    const rtc = await voiceEndpoints.issueVoiceToken(target);
    stopIfCalledOff();
    await roomController.connectRoom(rtc.livekitUrl, rtc.token, state.videoElement);
    stopIfCalledOff();
    if (rtc.canSpeak) await roomController.setMicrophoneEnabled(true);
    stopIfCalledOff();
    const t = await refreshTelemetry();
    syncVoiceParticipants();
    sendVoiceState(target, !t.micEnabled, t.deafened);
    requestCinemaState(target);
    // Device names become readable once the microphone was granted.
    void refreshAudioDevices().catch(() => {});
  } catch (err) {
    // A sign-out or leave during the join already cleaned up; nothing to put back.
    if (!aborted()) {
      setUiStore('errorMessage', errorText(err));
      if (user && target) undoFailedJoin([user.id, roomIdentity], target, previousChannel, previousEntry, wasInRoom);
    } else if (user) {
      removeVoiceParticipant(user.id);
    }
  } finally {
    setVoiceStore('connectingChannelId', null);
  }
}

function undoFailedJoin(
  ownIds: Array<string | null>,
  target: string,
  previousChannel: string | null,
  previousEntry: VoiceParticipant | undefined,
  wasInRoom: boolean,
): void {
  const stillInOldRoom = wasInRoom && roomController.room !== null;
  setNavStore('activeVoiceChannelId', previousChannel);
  if (stillInOldRoom && previousChannel) {
    // Still in the old call: drop the entry the join added and put the old one back.
    if (ownIds[0] && previousEntry?.userId !== ownIds[0]) removeVoiceParticipant(ownIds[0]);
    if (previousEntry) updateVoiceParticipant(previousChannel, previousEntry);
    syncVoiceParticipants();
    return;
  }
  for (const id of new Set(ownIds)) if (id) removeVoiceParticipant(id);
  // The old room is gone (or there was none): the service must not keep the own entry anywhere.
  if (wasInRoom || target) sendVoiceState(null, false, false);
  void refreshTelemetry().catch(() => {});
}

export async function leaveVoiceChannel(): Promise<void> {
  try {
    await roomController.disconnectRoom();
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
  const user = userStore.currentUser;
  if (user) removeVoiceParticipant(user.id);
  setNavStore('activeVoiceChannelId', null);
  setVoiceStore({
    watchedStreamIdentity: null,
    forceExpandStage: false,
    theaterMode: false,
    cinemaActive: false,
    cinemaVideoUrl: '',
    cinemaCurrentTime: 0,
    cinemaIsPlaying: false,
    cinemaNeedsUserUnmute: false,
    cinemaError: null,
  });
  try {
    await refreshTelemetry();
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
  sendVoiceState(null, false, false);
}

/** Ends the call without telling the service (sign-out and account deletion). */
export async function endCallForSignOut(): Promise<void> {
  await roomController.disconnectRoom().catch(() => {});
  setVoiceStore({ watchedStreamIdentity: null, forceExpandStage: false, theaterMode: false, cameraActive: false });
  await refreshTelemetry().catch(() => {});
}

// ---- microphone and deafen ---------------------------------------------------------

export async function toggleMicrophone(): Promise<void> {
  try {
    await roomController.setMicrophoneEnabled(!state.telemetry.micEnabled);
    const t = await refreshTelemetry();
    syncVoiceParticipants();
    sendVoiceState(callChannel(), !t.micEnabled, t.deafened);
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
}

export async function toggleDeafenState(): Promise<void> {
  try {
    await roomController.setDeafened(!state.telemetry.deafened);
    const t = await refreshTelemetry();
    syncVoiceParticipants();
    sendVoiceState(callChannel(), !t.micEnabled, t.deafened);
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
}

/** The click that lets the engine play remote audio. */
export async function enableAudioPlayback(): Promise<void> {
  try {
    await roomController.enableAudioPlayback();
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
  setVoiceStore('audioBlocked', roomController.isAudioPlaybackBlocked());
}

/** Per-user volume in percent (0 to 200); the view redraws from the next telemetry. */
export function setUserVolume(identity: string, percent: number): void {
  roomController.setParticipantVolume(identity, percent);
  void refreshTelemetry().catch(() => {});
}

// ---- devices ----------------------------------------------------------------------

export async function refreshAudioDevices(): Promise<void> {
  const { inputs, outputs } = await roomController.listAudioDevices();
  setVoiceStore({ audioInputs: inputs, audioOutputs: outputs });
}

export async function applyInputDevice(id?: string): Promise<void> {
  if (id !== undefined) setVoiceStore('selectedInputId', id);
  await roomController.setAudioInputDevice(state.selectedInputId);
}

export async function applyOutputDevice(id?: string): Promise<void> {
  if (id !== undefined) setVoiceStore('selectedOutputId', id);
  await roomController.setAudioOutputDevice(state.selectedOutputId);
}

export async function refreshProcessPerf(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    const perf = await invoke<ProcessTreePerf>('get_process_tree_perf');
    if (perf && typeof perf === 'object') setVoiceStore('procPerf', perf);
  } catch {
    /* the last figures stay */
  }
}

