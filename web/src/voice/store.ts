// The call's store: what voice, its screen share, the watch-together player and the overlay show.
// Its actions live in voice.ts and cinema.ts, which both read it.
import { createStore } from 'solid-js/store';
import type { Channel } from '@shared/records';
import { navStore } from '../community/nav';
import { emptyTelemetry, type AudioDevice } from './room';
import type { ScreenShareProfileId } from './profiles';

export interface CallNotice {
  text: string;
  retryChannelId: string | null;
  /** The retry channel's server and name, for a retry while another server is open. */
  retryServerId?: string | null;
  retryChannelName?: string;
  /** The rejoin button's own words, where a plain retry would not say what it does. */
  retryText?: string;
}

/** What the last action of the call said: a failure, or a note (the codec a share went out with). */
export interface StageNotice {
  text: string;
  tone: 'error' | 'info';
}

export interface ProcessTreePerf {
  privateWorkingSetMb: number;
  cpuPercent: number;
  processCount: number;
}

export function initialVoiceState() {
  return {
    connectingChannelId: null as string | null,
    /**
     * The voice channel whose room this client is in; null until a join has connected. The one
     * record of the call's channel: every frame of the call names it, community asks for it here.
     */
    callChannelId: null as string | null,
    /** The server of the call's channel, set and cleared with it: frames of the call name it. */
    callServerId: null as string | null,
    /** The call's channel's name as listed when it was joined, shown while another server is open. */
    callChannelName: '',
    /** The joined room lost its connection and the library is trying again. */
    callReconnecting: false,
    /** The voice channel the stage shows (chosen or joined; not always the call's). */
    stageChannelId: null as string | null,
    /** Why the last call ended or a join failed, with the channel a retry joins (none for a removal). */
    callNotice: null as CallNotice | null,
    /** What the call's last action said, shown where the call is (the stage, the call strip). */
    stageNotice: null as StageNotice | null,
    telemetry: emptyTelemetry(),
    audioInputs: [] as AudioDevice[],
    audioOutputs: [] as AudioDevice[],
    selectedInputId: 'default',
    selectedOutputId: 'default',
    pttEnabled: false,
    pttActive: false,
    cameraActive: false,
    /** The engine refuses to play remote audio until the user clicks. */
    audioBlocked: false,

    forceExpandStage: false,
    theaterMode: false,
    watchedStreamIdentity: null as string | null,
    videoElement: null as HTMLVideoElement | null,
    stageBoxElement: null as HTMLElement | null,
    selectedProfile: '1080p60' as ScreenShareProfileId,
    selectedSourceId: null as string | null,
    selectedCodec: 'h264' as string,
    includeSystemAudio: true,
    perAppAudioOnly: false,
    /** Set while a share is starting, so the buttons do not start a second one. */
    shareStarting: false,

    showStats: false,
    showScreenShareModal: false,
    procPerf: { privateWorkingSetMb: 0, cpuPercent: 0, processCount: 1 } as ProcessTreePerf,

    cinemaActive: false,
    cinemaVideoUrl: '',
    cinemaCurrentTime: 0,
    cinemaDuration: 0,
    cinemaIsPlaying: false,
    cinemaHostName: '',
    cinemaHostId: '',
    cinemaNeedsUserUnmute: false,
    cinemaError: null as string | null,
    cinemaLoading: false,
    cinemaLastSyncedAt: 0,

    overlayVisible: false,
    overlayPinned: true,
  };
}

const [voiceStore, setVoiceStore] = createStore(initialVoiceState());
export { voiceStore, setVoiceStore };

/** Tells what happened in the call where the call is shown (never in the settings or a dialog). */
export function tellCall(text: string, tone: StageNotice['tone'] = 'error'): void {
  setVoiceStore('stageNotice', text ? { text, tone } : null);
}

/** The voice channel of the joined room while it is connected or reconnecting, else null. */
export function connectedChannelId(): string | null {
  return voiceStore.telemetry.connected || voiceStore.callReconnecting ? voiceStore.callChannelId : null;
}

/** What every view shows of the call: in it, in it while its room reconnects, or not in a call. */
export function callShown(): 'connected' | 'reconnecting' | null {
  if (voiceStore.callReconnecting && voiceStore.callChannelId) return 'reconnecting';
  return voiceStore.telemetry.connected ? 'connected' : null;
}

function listed(id: string | null): Channel | null {
  return id ? (navStore.channels.find((c) => c.id === id) ?? null) : null;
}

/** The call's channel, whichever server is open. */
export function callChannel(): Channel | null {
  const id = voiceStore.callChannelId;
  if (!id) return null;
  return listed(id) ?? { id, serverId: voiceStore.callServerId ?? undefined, name: voiceStore.callChannelName, kind: 'voice' };
}

/** The channel the stage shows: the call's, or one the open server lists. */
export function stageChannel(): Channel | null {
  const id = voiceStore.stageChannelId;
  return id && id === voiceStore.callChannelId ? callChannel() : listed(id);
}

/** Where a call is: its channel, the channel's server and its name as listed. */
export interface CallPlace {
  channelId: string;
  serverId: string | null;
  name: string;
}

/** A voice channel's place: as the open server lists it, else as the call or the retry offered knows it. */
export function placeOf(channelId: string): CallPlace {
  const listed = navStore.channels.find((c) => c.id === channelId);
  if (listed) return { channelId, serverId: listed.serverId || navStore.activeServerId, name: listed.name };
  if (channelId === voiceStore.callChannelId) return { channelId, serverId: voiceStore.callServerId, name: voiceStore.callChannelName };
  const notice = voiceStore.callNotice;
  if (notice && channelId === notice.retryChannelId) return { channelId, serverId: notice.retryServerId ?? null, name: notice.retryChannelName ?? '' };
  return { channelId, serverId: navStore.activeServerId, name: '' };
}

/** The call's place while a room is joined or reconnecting. */
export function callPlace(): CallPlace | null {
  return voiceStore.callChannelId ? { channelId: voiceStore.callChannelId, serverId: voiceStore.callServerId, name: voiceStore.callChannelName } : null;
}

/** The call is in this place now (null: no channel is the call's). */
export function setCall(place: CallPlace | null): void {
  setVoiceStore({ callChannelId: place?.channelId ?? null, callServerId: place?.serverId ?? null, callChannelName: place?.name ?? '' });
}

/** Why the call ended or a join failed, with a rejoin of that place when one is offered. */
export function noticeOf(text: string, retry: CallPlace | null): CallNotice {
  return { text, retryChannelId: retry?.channelId ?? null, retryServerId: retry?.serverId ?? null, retryChannelName: retry?.name ?? '' };
}

/** The call's server and channel while a room is joined or reconnecting. */
export function callServerAndChannel(): { serverId: string; channelId: string } | null {
  const call = callPlace();
  return call?.serverId ? { serverId: call.serverId, channelId: call.channelId } : null;
}
