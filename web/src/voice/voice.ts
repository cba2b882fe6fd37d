// Call state and the voice actions: join, leave, microphone, deafen, the
// channel's participant list and the audio devices.
import { reconcile } from 'solid-js/store';
import { apiClient } from '../core/api';
import { errorText, invoke, isDesktopHost } from '../core/native';
import { setUiStore } from '../core/stores/ui';
import { showNotice } from '../core/stores/notifications';
import { userStore } from '../core/stores/user';
import { activeTextChannel, navStore, selectTextChannel, setNavStore, textChannels, memberByIdentity } from '../community/nav';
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
import { connectedChannelId, initialVoiceState, setVoiceStore, voiceStore as state, type ProcessTreePerf } from './store';

export type { AudioDevice, StreamTelemetry };
export const SCREEN_SHARE_PROFILES = screenShareProfileList;

export const TEXT_JOIN_NEEDS_CHANNEL = 'يجب تسجيل الدخول واختيار غرفة صوتية صالحة للاتصال.';
export const TEXT_CALL_DROPPED = 'انقطع اتصالك بالغرفة الصوتية ولم تنجح إعادة الاتصال التلقائية.';
export const TEXT_CALL_REMOVED = 'أُخرجت من الغرفة الصوتية.';
export const TEXT_DEFAULT_INPUT = 'الميكروفون الافتراضي';
export const TEXT_DEFAULT_OUTPUT = 'السماعة الافتراضية';
export const TEXT_DEVICE_GONE = 'تغيّر جهاز الصوت';
export function textInputStillLive(label: string): string {
  return `ما زال «${label}» قيد الاستخدام.`;
}
export function textInputGone(label: string): string {
  return `فُصل الميكروفون المختار؛ يُستخدم الآن «${label}».`;
}
export function textOutputGone(label: string): string {
  return `فُصلت السماعة المختارة؛ يُستخدم الآن «${label}».`;
}

export { connectedChannelId, setVoiceStore, voiceStore, type ProcessTreePerf } from './store';

export function resetVoiceStore(): void {
  telemetrySeq++;
  appliedTelemetrySeq = telemetrySeq;
  joinInFlight = null;
  nextJoin = undefined;
  queuedJoin = null;
  setVoiceStore(initialVoiceState());
  resetVoiceParticipants();
}

/** Sign-out: nothing one account set in a call reaches the next; the machine's device lists stay. */
export function resetAccountCallState(): void {
  const { audioInputs, audioOutputs } = state;
  resetVoiceStore();
  setVoiceStore({ audioInputs, audioOutputs });
  roomController.resetAccountState();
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
  const member = memberByIdentity(p.identity);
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
  const channelId = state.callChannelId;
  const t = state.telemetry;
  if (!channelId || !t.connected || t.participants.length === 0) return;
  const list = t.participants.map((p) => toVoiceEntry(p, t.deafened));
  setChannelParticipants(channelId, list);
}

// ---- voice-state frames ---------------------------------------------------------

function sendVoiceState(channelId: string | null, muted: boolean, deafened: boolean): void {
  apiClient.sendWebSocketEvent({
    type: 'client.voice_state',
    payload: { serverId: navStore.activeServerId ?? '', channelId, muted, deafened, speaking: false },
  });
}

// ---- joining and leaving ----------------------------------------------------------

let joinInFlight: { target: string | null; run: Promise<void> } | null = null;
/** The channel asked for while another join ran (the last ask wins); undefined when none waits. */
let nextJoin: string | null | undefined;
let queuedJoin: Promise<void> | null = null;

function firstVoiceChannelId(): string | null {
  return navStore.channels.find((c) => c.kind === 'voice')?.id ?? null;
}

/**
 * Joins a voice channel. A join of the channel already being joined is that join; a join of
 * another channel runs once it has ended, so the call always ends in the channel asked for last.
 */
export function joinVoiceChannel(channelId?: string | null): Promise<void> {
  const target = channelId || navStore.activeVoiceChannelId || firstVoiceChannelId();
  const current = joinInFlight;
  if (current) {
    if (target === current.target) {
      nextJoin = undefined;
      setVoiceStore('connectingChannelId', target);
      return current.run;
    }
    nextJoin = target;
    setVoiceStore('connectingChannelId', target);
    queuedJoin ??= current.run.then(() => {
      queuedJoin = null;
      const next = nextJoin;
      nextJoin = undefined;
      return next === undefined ? undefined : joinVoiceChannel(next);
    });
    return queuedJoin;
  }
  const run = runJoin(target).finally(() => {
    if (joinInFlight?.run === run) joinInFlight = null;
  });
  joinInFlight = { target, run };
  return run;
}

export function isJoining(): boolean {
  return joinInFlight !== null;
}

async function runJoin(target: string | null): Promise<void> {
  setUiStore('errorMessage', '');
  setNavStore('activeChannelKind', 'voice');
  setVoiceStore({ connectingChannelId: target, callNotice: null });
  const user = userStore.currentUser;
  const epoch = roomController.leaveEpoch();
  const roomIdentity = roomController.getLocalParticipantIdentity();
  const previousChannel = navStore.activeVoiceChannelId;
  const previousEntry = previousChannel
    ? voiceParticipants.byChannel[previousChannel]?.find((p) => p.userId === user?.id || p.userId === roomIdentity)
    : undefined;
  // The call the user is in when this join begins, if any.
  const previousCall = roomController.room !== null ? state.callChannelId : null;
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
    // The old room goes first: until the new one is joined, no channel is the call's.
    setVoiceStore('callChannelId', null);
    await roomController.connectRoom(rtc.livekitUrl, rtc.token, state.videoElement);
    stopIfCalledOff();
    setVoiceStore({ callChannelId: target, callNotice: null });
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
      const text = errorText(err);
      setUiStore('errorMessage', text);
      if (user && target) {
        undoFailedJoin([user.id, roomIdentity], target, previousChannel, previousEntry, previousCall);
        setVoiceStore('callNotice', { text, retryChannelId: target });
      }
    } else if (user) {
      removeVoiceParticipant(user.id);
    }
  } finally {
    if (nextJoin === undefined) setVoiceStore('connectingChannelId', null);
  }
}

function undoFailedJoin(
  ownIds: Array<string | null>,
  target: string,
  previousChannel: string | null,
  previousEntry: VoiceParticipant | undefined,
  previousCall: string | null,
): void {
  // A join refused before it left the old room (a bad answer for the new one) is still in the old call.
  const stillInOldRoom = previousCall !== null && roomController.room !== null;
  setNavStore('activeVoiceChannelId', previousChannel);
  if (stillInOldRoom && previousChannel) {
    setVoiceStore('callChannelId', previousCall);
    // Still in the old call: drop the entry the join added and put the old one back.
    if (ownIds[0] && previousEntry?.userId !== ownIds[0]) removeVoiceParticipant(ownIds[0]);
    if (previousEntry) updateVoiceParticipant(previousChannel, previousEntry);
    syncVoiceParticipants();
    return;
  }
  for (const id of new Set(ownIds)) if (id) removeVoiceParticipant(id);
  // The old room is gone (or there was none): the service must not keep the own entry anywhere.
  sendVoiceState(null, false, false);
  void refreshTelemetry().catch(() => {});
}

/** What the stage and watch-together showed of the call that ended. */
function clearCallViews(): void {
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
}

/** After a call the main area shows the text channel the user was in, else the server's first. */
function showTextChannel(): void {
  if (navStore.activeChannelKind !== 'voice') return;
  if (activeTextChannel()) {
    setNavStore('activeChannelKind', 'text');
    return;
  }
  const first = textChannels()[0];
  if (first) selectTextChannel(first.id);
  else setNavStore('activeChannelKind', 'text');
}

export async function leaveVoiceChannel(): Promise<void> {
  nextJoin = undefined;
  try {
    await roomController.disconnectRoom();
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
  const user = userStore.currentUser;
  if (user) removeVoiceParticipant(user.id);
  setNavStore('activeVoiceChannelId', null);
  setVoiceStore({ callChannelId: null, callNotice: null });
  clearCallViews();
  showTextChannel();
  try {
    await refreshTelemetry();
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
  sendVoiceState(null, false, false);
}

/**
 * The joined room ended by itself (the library gave up reconnecting, the server closed it or
 * removed this user): the service hears that this user left, and the user is told, with a rejoin
 * unless they were removed. The stage stays on the channel.
 */
function callDropped(removed: boolean): void {
  const channel = state.callChannelId;
  setVoiceStore({
    callChannelId: null,
    callNotice: { text: removed ? TEXT_CALL_REMOVED : TEXT_CALL_DROPPED, retryChannelId: removed ? null : channel },
  });
  clearCallViews();
  const user = userStore.currentUser;
  for (const id of new Set([user?.id, roomController.getLocalParticipantIdentity()])) if (id) removeVoiceParticipant(id);
  sendVoiceState(null, false, false);
  void refreshTelemetry().catch(() => {});
}

/** Follows the room's participants and its drop; returns the undo (the feature's install calls it). */
export function followRoom(): () => void {
  const undo = [
    roomController.onParticipantChange(() => {
      if (!state.telemetry.connected && !roomController.room) return;
      void refreshTelemetry().then(syncVoiceParticipants, () => {});
    }),
    roomController.onDrop(callDropped),
  ];
  return () => undo.forEach((f) => f());
}

/** Ends the call without telling the service (sign-out and account deletion). */
export async function endCallForSignOut(): Promise<void> {
  nextJoin = undefined;
  await roomController.disconnectRoom().catch(() => {});
  setVoiceStore({ watchedStreamIdentity: null, forceExpandStage: false, theaterMode: false, cameraActive: false, callChannelId: null });
  await refreshTelemetry().catch(() => {});
}

// ---- microphone and deafen ---------------------------------------------------------

export async function toggleMicrophone(): Promise<void> {
  try {
    await roomController.setMicrophoneEnabled(!state.telemetry.micEnabled);
    const t = await refreshTelemetry();
    syncVoiceParticipants();
    sendVoiceState(connectedChannelId(), !t.micEnabled, t.deafened);
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  }
}

export async function toggleDeafenState(): Promise<void> {
  try {
    await roomController.setDeafened(!state.telemetry.deafened);
    const t = await refreshTelemetry();
    syncVoiceParticipants();
    sendVoiceState(connectedChannelId(), !t.micEnabled, t.deafened);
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

function deviceLabel(list: readonly AudioDevice[], id: string, fallback: string): string {
  return list.find((d) => d.deviceId === id)?.label || fallback;
}

/** Switches the microphone; one that cannot be opened leaves the live one chosen, and says which it is. */
export async function applyInputDevice(id?: string): Promise<void> {
  if (id !== undefined) setVoiceStore('selectedInputId', id);
  try {
    await roomController.setAudioInputDevice(state.selectedInputId);
  } catch (err) {
    const live = roomController.activeInputDeviceId;
    setVoiceStore('selectedInputId', live);
    setUiStore('errorMessage', `${errorText(err)} ${textInputStillLive(deviceLabel(state.audioInputs, live, TEXT_DEFAULT_INPUT))}`);
  }
}

export async function applyOutputDevice(id?: string): Promise<void> {
  if (id !== undefined) setVoiceStore('selectedOutputId', id);
  await roomController.setAudioOutputDevice(state.selectedOutputId);
}

/**
 * A device was plugged in or out: the lists follow, and a chosen device that is gone gives way to
 * the default one, with a notice naming it (wherever the user is).
 */
export async function followDeviceChange(): Promise<void> {
  await refreshAudioDevices();
  const gone = (id: string, list: readonly AudioDevice[]) => id !== 'default' && list.length > 0 && !list.some((d) => d.deviceId === id);
  const notes: string[] = [];
  if (gone(state.selectedInputId, state.audioInputs)) {
    setVoiceStore('selectedInputId', 'default');
    // Whether or not the live microphone could switch now, the next capture asks for the default one.
    await roomController.setAudioInputDevice('default').catch(() => (roomController.activeInputDeviceId = 'default'));
    notes.push(textInputGone(deviceLabel(state.audioInputs, roomController.activeInputDeviceId, TEXT_DEFAULT_INPUT)));
  }
  if (gone(state.selectedOutputId, state.audioOutputs)) {
    setVoiceStore('selectedOutputId', 'default');
    await roomController.setAudioOutputDevice('default').catch(() => {});
    notes.push(textOutputGone(deviceLabel(state.audioOutputs, 'default', TEXT_DEFAULT_OUTPUT)));
  }
  if (notes.length) showNotice(TEXT_DEVICE_GONE, notes.join(' '));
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
