// Call state and the voice actions: join, leave, microphone, deafen and the channel's participant
// list (the audio devices are devices.ts').
import { reconcile } from 'solid-js/store';
import { apiClient } from '../core/api';
import { errorText, invoke, isDesktopHost } from '../core/native';
import { userStore } from '../core/stores/user';
import { memberByIdentity, navStore, showTextView, showVoiceView } from '../community/nav';
import {
  removeVoiceParticipant,
  resetVoiceParticipants,
  setChannelParticipants,
  updateVoiceParticipant,
  voiceParticipants,
  type VoiceParticipant,
} from './participants';
import { CONNECT_SUPERSEDED, roomController, type AudioDevice, type DropReason, type RoomParticipant, type StreamTelemetry } from './room';
import { refreshAudioDevices } from './devices';
import { screenShareProfileList } from './profiles';
import { voiceEndpoints } from './api';
import { requestCinemaState } from './cinema';
import {
  callPlace,
  connectedChannelId,
  initialVoiceState,
  noticeOf,
  placeOf,
  setCall,
  setVoiceStore,
  tellCall,
  voiceStore as state,
  type CallNotice,
  type CallPlace,
  type ProcessTreePerf,
} from './store';

export type { AudioDevice, StreamTelemetry };
export const SCREEN_SHARE_PROFILES = screenShareProfileList;

export const TEXT_JOIN_NEEDS_CHANNEL = 'يجب تسجيل الدخول واختيار غرفة صوتية صالحة للاتصال.';
export const TEXT_CALL_DROPPED = 'انقطع اتصالك بالغرفة الصوتية ولم تنجح إعادة الاتصال التلقائية.';
export const TEXT_CALL_REMOVED = 'أُخرجت من الغرفة الصوتية.';
export const TEXT_CALL_ELSEWHERE = 'دخلتَ الغرفة الصوتية بحسابك من نافذة أو جهاز آخر، فانتقلت المكالمة إليه.';
/** Joining from here puts the other window or device out of the call in turn. */
export const TEXT_JOIN_HERE = 'الانضمام من هنا';
/** The call's line while its room reconnects. */
export const TEXT_RECONNECTING_LABEL = 'يعيد الاتصال صوتياً';
export const TEXT_RECONNECTING = 'انقطع الاتصال بالغرفة الصوتية؛ تجري إعادة الاتصال، وتبقى في القناة.';

export { callChannel, callServerAndChannel, connectedChannelId, setVoiceStore, stageChannel, voiceStore, type ProcessTreePerf } from './store';

export function resetVoiceStore(): void {
  telemetrySeq++;
  appliedTelemetrySeq = telemetrySeq;
  abandonJoin();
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

/** The own voice state, naming the server of the channel it is about (the call's, or the one just left). */
function sendVoiceState(serverId: string | null, channelId: string | null, muted: boolean, deafened: boolean): void {
  apiClient.sendWebSocketEvent({
    type: 'client.voice_state',
    payload: { serverId: serverId ?? '', channelId, muted, deafened, speaking: false },
  });
}

/** The call's state as it is now, naming the call's channel and server (null outside a call). */
function sendCallState(): void {
  const t = state.telemetry;
  sendVoiceState(state.callChannelId ? state.callServerId : navStore.activeServerId, state.callChannelId, !t.micEnabled, t.deafened);
}

/**
 * The service's socket is ready again (it forgot this user's voice state when the old one
 * closed): in a call, the call's state is sent again and the room's list shown.
 */
export function restateCall(): void {
  if (!state.callChannelId || !roomController.room) return;
  syncVoiceParticipants();
  sendCallState();
}

/**
 * While the room reconnects the call stays the call's: the views show it as reconnecting and
 * every frame keeps naming its channel; once back, the service hears the channel again.
 */
function reconnectChanged(reconnecting: boolean): void {
  if (!state.callChannelId) return;
  setVoiceStore('callReconnecting', reconnecting);
  if (!reconnecting) {
    void refreshTelemetry().then(
      () => {
        if (!state.callChannelId) return;
        syncVoiceParticipants();
        sendCallState();
      },
      () => {},
    );
  }
}

// ---- joining and leaving ----------------------------------------------------------

/** The call a join set out from, its room, and the own ids and entry listed there, to go back to. */
interface CallOrigin {
  call: string | null;
  place: CallPlace | null;
  room: object | null;
  ids: string[];
  entry: VoiceParticipant | undefined;
}

interface Join {
  target: string | null;
  /** Where the target is (none without one). */
  place: CallPlace | null;
  from: CallOrigin;
  run: Promise<void>;
  /** Set once a newer ask, a leave or a sign-out replaced it: it then changes nothing more. */
  abandoned: boolean;
  /** Rejects the join's current wait at once. */
  cancelled: Promise<never>;
  cancel: () => void;
}

/** The join under way; of several asked, only the last one runs. */
let join: Join | null = null;

function firstVoiceChannelId(): string | null {
  return navStore.channels.find((c) => c.kind === 'voice')?.id ?? null;
}

function ownIds(): string[] {
  const ids = [userStore.currentUser?.id, roomController.getLocalParticipantIdentity()].filter((id): id is string => !!id);
  return [...new Set(ids)];
}

function callOrigin(): CallOrigin {
  const room = roomController.room;
  const call = room ? state.callChannelId : null;
  const ids = ownIds();
  return {
    call,
    place: call ? callPlace() : null,
    room: call ? room : null,
    ids,
    entry: call ? voiceParticipants.byChannel[call]?.find((p) => ids.includes(p.userId)) : undefined,
  };
}

/** Calls off the join under way at once: its waits end, a connect it started is dropped. */
function abandonJoin(): void {
  const j = join;
  join = null;
  if (!j) return;
  j.abandoned = true;
  j.cancel();
  roomController.cancelConnect();
}

/** Still in the room a move set out from: the stage and the lists show that call again. */
function backToCall(from: CallOrigin): void {
  setCall(from.place);
  setVoiceStore({ stageChannelId: from.call, connectingChannelId: null });
  const me = userStore.currentUser?.id;
  if (me && from.entry?.userId !== me) removeVoiceParticipant(me);
  if (from.entry && from.call) updateVoiceParticipant(from.call, from.entry);
  syncVoiceParticipants();
}

/** Whether the room a join set out from is still the joined one (the move has not left it). */
function inRoomOf(from: CallOrigin): boolean {
  return from.room !== null && roomController.room === from.room;
}

/** Shows a voice channel's stage (the room is not joined). */
export function showVoiceStage(channelId: string): void {
  setVoiceStore('stageChannelId', channelId);
  showVoiceView();
}

/** A click on a voice channel's row: its stage is shown, and the call goes there unless it is there. */
export function openVoiceChannel(channelId: string): void {
  showVoiceStage(channelId);
  if (state.connectingChannelId === channelId) return;
  if (connectedChannelId() === channelId && !join) return;
  void joinVoiceChannel(channelId);
}

/**
 * Joins a voice channel. A join of the channel already being joined is that join; a join of
 * another channel calls off the one under way at once, so the call ends in the channel asked for
 * last. Asking for the call's own channel during a move that has not left it keeps the call.
 */
export function joinVoiceChannel(channelId?: string | null): Promise<void> {
  const target = channelId || state.stageChannelId || firstVoiceChannelId();
  const current = join;
  if (current && current.target === target) {
    if (target) setVoiceStore('stageChannelId', target);
    return current.run;
  }
  const from = current && inRoomOf(current.from) ? current.from : callOrigin();
  abandonJoin();
  if (target && inRoomOf(from) && target === from.call) {
    backToCall(from);
    return Promise.resolve();
  }
  let cancel!: () => void;
  const cancelled = new Promise<never>((_, reject) => (cancel = () => reject(new Error(CONNECT_SUPERSEDED))));
  cancelled.catch(() => {});
  const j: Join = { target, place: target ? placeOf(target) : null, from, run: Promise.resolve(), abandoned: false, cancelled, cancel };
  join = j;
  j.run = runJoin(j);
  return j.run;
}

export function isJoining(): boolean {
  return join !== null;
}

async function runJoin(j: Join): Promise<void> {
  const { target, place } = j;
  tellCall('');
  showVoiceView();
  setVoiceStore({ connectingChannelId: target, callNotice: null });
  const user = userStore.currentUser;
  // The room left under the join by another caller of the controller ends it too.
  const epoch = roomController.leaveEpoch();
  const leftUnder = () => roomController.leaveEpoch() !== epoch;
  const halt = () => {
    if (j.abandoned || leftUnder()) throw new Error(CONNECT_SUPERSEDED);
  };
  try {
    if (!target || !place || !user) throw new Error(TEXT_JOIN_NEEDS_CHANNEL);
    setVoiceStore('stageChannelId', target);
    updateVoiceParticipant(target, {
      userId: user.id,
      username: user.username,
      displayName: user.displayName,
      avatarColor: user.avatarColor,
      muted: false,
      deafened: false,
      speaking: false,
    });
    const rtc = await Promise.race([voiceEndpoints.issueVoiceToken(target), j.cancelled]);
    halt();
    // The old room goes first: until the new one is joined, no channel is the call's.
    setCall(null);
    setVoiceStore('callReconnecting', false);
    await roomController.connectRoom(rtc.livekitUrl, rtc.token, state.videoElement);
    halt();
    setCall(place);
    setVoiceStore('callNotice', null);
    if (rtc.canSpeak) await roomController.setMicrophoneEnabled(true);
    halt();
    const t = await refreshTelemetry();
    halt();
    syncVoiceParticipants();
    sendVoiceState(place.serverId, target, !t.micEnabled, t.deafened);
    requestCinemaState(target);
    // Device names become readable once the microphone was granted.
    void refreshAudioDevices().catch(() => {});
  } catch (err) {
    // Whoever called it off (a newer join, a leave, a sign-out) owns what is shown now.
    if (j.abandoned) return;
    if (leftUnder()) for (const id of ownIds()) removeVoiceParticipant(id);
    else if (user && target) failedJoin(j, errorText(err));
    else tellCall(errorText(err));
  } finally {
    if (join === j) {
      join = null;
      setVoiceStore('connectingChannelId', null);
    }
  }
}

function failedJoin(j: Join, text: string): void {
  tellCall(text);
  setVoiceStore('callNotice', noticeOf(text, j.place));
  // Refused before it left the old room (a refused token, a bad answer): still in the old call.
  if (inRoomOf(j.from)) {
    backToCall(j.from);
    return;
  }
  for (const id of new Set([...j.from.ids, ...ownIds()])) removeVoiceParticipant(id);
  // The old room is gone (or there was none): the service must not keep the own entry anywhere.
  sendVoiceState(j.from.place?.serverId ?? j.place?.serverId ?? null, null, false, false);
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

/** Ends the call and any join, and tells the service; what the stage shows is the caller's. */
async function endCall(notice: CallNotice | null = null): Promise<void> {
  abandonJoin();
  // What the call's actions said is over with it.
  tellCall('');
  const left = callPlace()?.serverId ?? null;
  try {
    await roomController.disconnectRoom();
  } catch (err) {
    tellCall(errorText(err));
  }
  const user = userStore.currentUser;
  if (user) removeVoiceParticipant(user.id);
  setCall(null);
  setVoiceStore({ callReconnecting: false, callNotice: notice, connectingChannelId: null });
  clearCallViews();
  try {
    await refreshTelemetry();
  } catch (err) {
    tellCall(errorText(err));
  }
  sendVoiceState(left ?? navStore.activeServerId, null, false, false);
}

export async function leaveVoiceChannel(): Promise<void> {
  const ending = endCall();
  setVoiceStore('stageChannelId', null);
  showTextView();
  await ending;
}

/**
 * What was in a channel or server that is gone: a call or a join in it ends (the user told
 * `removedText`, with no rejoin), a move into it goes back to the call it left, and its stage closes.
 * Decided at once, from what is listed now.
 */
async function leaveWhatWasIn(inIt: (place: CallPlace) => boolean, removedText: string | null): Promise<void> {
  const call = callPlace();
  const moving = join;
  const stageId = state.stageChannelId;
  const stageIn = !!stageId && inIt(placeOf(stageId));
  const callIn = !!call && inIt(call);
  const targetIn = !!moving?.place && inIt(moving.place);
  if (targetIn && !callIn && inRoomOf(moving!.from)) {
    abandonJoin();
    backToCall(moving!.from);
  } else if (callIn || targetIn) {
    await endCall(removedText ? noticeOf(removedText, null) : null);
  }
  if (stageIn && state.stageChannelId === stageId) {
    setVoiceStore('stageChannelId', connectedChannelId());
    if (!state.stageChannelId) showTextView();
  }
}

/**
 * A channel is gone (deleted here or by someone else, whichever server is open): a call or a join
 * in it ends, a move into it goes back to the call it left, and its stage closes.
 */
export async function channelRemoved(channelId: string): Promise<void> {
  if (state.callNotice?.retryChannelId === channelId) setVoiceStore('callNotice', null);
  await leaveWhatWasIn((p) => p.channelId === channelId, null);
}

/**
 * The user is no longer in a server (removed from it, or it is gone): a call in it ends at once,
 * the room's own reconnecting with it, so the call never comes back; the user is told.
 */
export async function serverRemoved(serverId: string): Promise<void> {
  if (state.callNotice?.retryServerId === serverId) setVoiceStore('callNotice', null);
  await leaveWhatWasIn((p) => p.serverId === serverId, TEXT_CALL_REMOVED);
}

/** What the user is told when the joined room ends by itself, and the place a rejoin joins. */
function dropNotice(why: DropReason, place: CallPlace | null): CallNotice {
  if (why === 'removed') return noticeOf(TEXT_CALL_REMOVED, null);
  if (why === 'elsewhere') return { ...noticeOf(TEXT_CALL_ELSEWHERE, place), retryText: TEXT_JOIN_HERE };
  return noticeOf(TEXT_CALL_DROPPED, place);
}

/**
 * The joined room ended by itself (the library gave up reconnecting, the server closed it or
 * removed this user, or this account joined it from elsewhere): the user is told why, with a rejoin
 * unless they were removed, and nothing joins again unless they ask. The stage stays on the
 * channel. The service hears that this user left, except when the call went on elsewhere: there it
 * lists the user still, and rightly.
 */
function callDropped(why: DropReason): void {
  const place = callPlace();
  setCall(null);
  setVoiceStore({ callReconnecting: false, callNotice: dropNotice(why, place) });
  clearCallViews();
  if (why !== 'elsewhere') {
    for (const id of ownIds()) removeVoiceParticipant(id);
    sendVoiceState(place?.serverId ?? navStore.activeServerId, null, false, false);
  }
  void refreshTelemetry().catch(() => {});
}

/** Follows the room's participants, its reconnects and its drop; returns the undo (the feature's install calls it). */
export function followRoom(): () => void {
  const undo = [
    roomController.onParticipantChange(() => {
      if (!state.telemetry.connected && !roomController.room) return;
      void refreshTelemetry().then(syncVoiceParticipants, () => {});
    }),
    roomController.onReconnectChange(reconnectChanged),
    roomController.onDrop(callDropped),
  ];
  return () => undo.forEach((f) => f());
}

/** Ends the call without telling the service (sign-out and account deletion). */
export async function endCallForSignOut(): Promise<void> {
  abandonJoin();
  await roomController.disconnectRoom().catch(() => {});
  setVoiceStore({
    watchedStreamIdentity: null,
    forceExpandStage: false,
    theaterMode: false,
    cameraActive: false,
    callReconnecting: false,
    connectingChannelId: null,
  });
  setCall(null);
  await refreshTelemetry().catch(() => {});
}

// ---- microphone and deafen ---------------------------------------------------------

export async function toggleMicrophone(): Promise<void> {
  try {
    await roomController.setMicrophoneEnabled(!state.telemetry.micEnabled);
    await refreshTelemetry();
    syncVoiceParticipants();
    sendCallState();
  } catch (err) {
    tellCall(errorText(err));
  }
}

export async function toggleDeafenState(): Promise<void> {
  try {
    await roomController.setDeafened(!state.telemetry.deafened);
    await refreshTelemetry();
    syncVoiceParticipants();
    sendCallState();
  } catch (err) {
    tellCall(errorText(err));
  }
}

/** The click that lets the engine play remote audio. */
export async function enableAudioPlayback(): Promise<void> {
  try {
    await roomController.enableAudioPlayback();
  } catch (err) {
    tellCall(errorText(err));
  }
  setVoiceStore('audioBlocked', roomController.isAudioPlaybackBlocked());
}

/** Per-user volume in percent (0 to 200); the view redraws from the next telemetry. */
export function setUserVolume(identity: string, percent: number): void {
  roomController.setParticipantVolume(identity, percent);
  void refreshTelemetry().catch(() => {});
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
