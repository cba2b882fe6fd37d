// The only owner of the media room: joining, publishing, remote audio, the
// watched screen share, per-user volume, deafen, devices and the lists the
// telemetry is built from. It keeps no reactive state; the voice store copies
// what the views need. Each concern is a part of its own; the controller joins
// them and routes the room's events to them.
import type { LocalTrackPublication, Participant, RemoteParticipant, RemoteTrack, RemoteTrackPublication, Room } from 'livekit-client';
import { loadMediaLibrary, type MediaLibrary } from '../medialib';
import type { ScreenShareProfileId } from '../profiles';
import { dropReason, RoomConnection, type DropReason, type RoomEventSubscriber } from './connection';
import { AudioDevices, type AudioDeviceLists, type AudioKind } from './devices';
import { Publishing, type StartedShare } from './publishing';
import { RemoteAudio, type RemoteAudioElement } from './remote-audio';
import { RoomTelemetry, type ActiveStream, type RoomParticipant, type StreamTelemetry } from './telemetry';
import { WatchedShare } from './watched-share';

export {
  BAD_MEDIA_URL,
  CONNECT_DEADLINE_MS,
  CONNECT_SUPERSEDED,
  connectFailureText,
  type DropReason,
  NOT_CONNECTED,
  TEXT_CONNECT_FAILED,
  MEDIA_PATH_TIMEOUT_MS,
  TEXT_CONNECT_TIMEOUT,
  TEXT_CONNECT_TIMEOUT_MEDIA,
  TEXT_MEDIA_PATH_FAILED,
  TEXT_MEDIA_REFUSED,
  TEXT_MEDIA_UNREACHABLE,
} from './connection';
export { labelAudioDevices, TEXT_INPUT_SWITCH_FAILED, TEXT_OUTPUT_SWITCH_FAILED, type AudioDevice, type AudioDeviceLists, type AudioKind } from './devices';
export { canCaptureSystemAudio, offeredVideoCodecs, pickVideoCodec, VIDEO_CODECS, type StartedShare, type VideoCodecId } from './publishing';
export { volumeGain } from './remote-audio';
export { emptyTelemetry, type ActiveStream, type RoomParticipant, type StreamTelemetry } from './telemetry';

export class RoomController {
  private readonly connection: RoomConnection;
  private readonly audio: RemoteAudio;
  private readonly devices: AudioDevices;
  private readonly telemetry: RoomTelemetry;
  private readonly watching: WatchedShare;
  private readonly publishing: Publishing;

  constructor(loadLibrary: () => Promise<MediaLibrary> = loadMediaLibrary) {
    this.connection = new RoomConnection(loadLibrary, () => this.forgetMedia());
    this.audio = new RemoteAudio(this.connection, () => this.devices.activeOutputDeviceId);
    this.devices = new AudioDevices(this.connection, this.audio);
    this.telemetry = new RoomTelemetry(this.connection, this.audio);
    this.watching = new WatchedShare(this.connection, this.audio, this.telemetry);
    this.publishing = new Publishing(this.connection);
  }

  // ---- the controller's state, held by its parts; read-only here: the actions below change it ----

  get room(): Room | null {
    return this.connection.room;
  }
  get remoteAudioElements(): ReadonlyMap<string, Readonly<RemoteAudioElement>> {
    return this.audio.elements;
  }
  get userVolumes(): ReadonlyMap<string, number> {
    return this.audio.userVolumes;
  }
  get deafened(): boolean {
    return this.audio.deafened;
  }
  get micStateBeforeDeafen(): boolean {
    return this.audio.micStateBeforeDeafen;
  }
  get activeInputDeviceId(): string {
    return this.devices.activeInputDeviceId;
  }
  get activeOutputDeviceId(): string {
    return this.devices.activeOutputDeviceId;
  }
  get speakingIdentities(): ReadonlySet<string> {
    return this.telemetry.speakingIdentities;
  }
  get activeVideoElement(): HTMLVideoElement | null {
    return this.watching.activeVideoElement;
  }
  get currentWatchedIdentity(): string | null {
    return this.watching.currentWatchedIdentity;
  }
  get participantChangeCallbacks(): ReadonlySet<() => void> {
    return this.telemetry.participantChangeCallbacks;
  }

  // ---- connection ------------------------------------------------------------------

  onParticipantChange(cb: () => void): () => void {
    return this.telemetry.onParticipantChange(cb);
  }

  onDrop(cb: (why: DropReason) => void): () => void {
    return this.connection.onDrop(cb);
  }

  /** The joined room lost its connection and the library tries again (true), or it is back (false). */
  onReconnectChange(cb: (reconnecting: boolean) => void): () => void {
    return this.connection.onReconnectChange(cb);
  }

  notifyParticipantChange(): void {
    this.telemetry.notifyParticipantChange();
  }

  leaveEpoch(): number {
    return this.connection.leaveEpoch();
  }

  getLocalParticipantIdentity(): string | null {
    return this.room?.localParticipant?.identity || null;
  }

  /** True while the engine refuses to play remote audio until the user clicks. */
  isAudioPlaybackBlocked(): boolean {
    return this.connection.isAudioPlaybackBlocked();
  }

  async enableAudioPlayback(): Promise<void> {
    if (await this.connection.enableAudioPlayback()) this.notifyParticipantChange();
  }

  connectRoom(url: string, token: string, videoElement: HTMLVideoElement | null): Promise<void> {
    return this.connection.connect(
      url,
      token,
      () => this.devices.activeInputDeviceId,
      (room, lib, on) => this.routeEvents(room, lib, on, videoElement),
    );
  }

  /** Leaves the room and calls off a connect that is under way. */
  disconnectRoom(): Promise<void> {
    return this.connection.disconnect();
  }

  /** Calls off a connect that is under way; the joined room stays. */
  cancelConnect(): void {
    this.connection.cancelConnect();
  }

  /** What the room left behind when it ends or is left: the own capture, the speakers, the audio, the watched share. */
  private forgetMedia(): void {
    this.publishing.releaseOwnScreen();
    this.telemetry.speakingIdentities = new Set();
    this.audio.removeAll();
    this.watching.currentWatchedIdentity = null;
  }

  private routeEvents(room: Room, lib: MediaLibrary, on: RoomEventSubscriber, given: HTMLVideoElement | null): void {
    const ev = lib.events;
    on(ev.activeSpeakersChanged, (speakers: Participant[]) => {
      this.telemetry.speakingIdentities = new Set((speakers ?? []).map((p) => p.identity));
      this.notifyParticipantChange();
    });
    for (const name of [ev.participantConnected, ev.participantDisconnected, ev.trackMuted, ev.trackUnmuted]) {
      on(name, () => this.notifyParticipantChange());
    }
    on(ev.localTrackPublished, (pub: LocalTrackPublication) => this.watching.localPublished(lib, pub, given));
    on(ev.localTrackUnpublished, (pub: LocalTrackPublication) => {
      if (pub?.source !== lib.sources.screenShare || !pub.track) return;
      this.publishing.screenUnpublished(pub.track);
      this.watching.localUnpublished(pub.track, given);
    });
    on(ev.trackSubscribed, (track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => {
      if (track.kind === lib.kinds.audio) this.audio.subscribed(track, pub, p);
      else this.watching.remoteVideoSubscribed(lib, track, pub, p, given);
    });
    on(ev.trackUnsubscribed, (track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => {
      if (track.kind === lib.kinds.audio) this.audio.unsubscribed(track, pub, p);
      else this.watching.remoteVideoUnsubscribed(lib, track, pub, p, given);
    });
    on(ev.disconnected, (reason?: unknown) => {
      // Only the joined room drops; a room still connecting fails its connect instead.
      const dropped = this.connection.isJoined(room);
      this.forgetMedia();
      this.notifyParticipantChange();
      if (dropped) this.connection.dropped(dropReason(reason, lib));
    });
    for (const [name, reconnecting] of [
      [ev.reconnecting, true],
      [ev.signalReconnecting, true],
      [ev.reconnected, false],
    ] as const) {
      on(name, () => {
        if (!this.connection.isJoined(room)) return;
        this.connection.reconnectChanged(reconnecting);
        this.notifyParticipantChange();
      });
    }
    on(ev.audioPlaybackChanged, () => {
      this.connection.playbackChanged(room);
      this.notifyParticipantChange();
    });
  }

  // ---- remote audio and volumes -------------------------------------------------------

  getParticipantVolume(identity: string): number {
    return this.audio.getVolume(identity);
  }

  setParticipantVolume(identity: string, percent: number): void {
    this.audio.setVolume(identity, percent);
  }

  isDeafened(): boolean {
    return this.audio.deafened;
  }

  setDeafened(on: boolean): Promise<boolean> {
    return this.audio.setDeafened(on);
  }

  // ---- publishing: microphone, screen, camera ----------------------------------------

  isMicrophoneEnabled(): boolean {
    return this.publishing.isMicrophoneEnabled();
  }

  async setMicrophoneEnabled(on: boolean): Promise<boolean> {
    if (!this.room) return false;
    if (on && this.audio.deafened) await this.setDeafened(false);
    return this.publishing.setMicrophone(on);
  }

  startScreenShare(profileId: ScreenShareProfileId, codec: string, withAudio: boolean, element: HTMLVideoElement | null): Promise<StartedShare> {
    return this.publishing.startScreenShare(profileId, codec, withAudio, element);
  }

  /** A track the page made itself as the screen share; `release` ends its capture, once. */
  publishScreenTrack(
    track: MediaStreamTrack,
    profileId: ScreenShareProfileId,
    codec: string,
    element: HTMLVideoElement | null,
    release: () => void,
  ): Promise<StartedShare> {
    return this.publishing.publishScreenTrack(track, profileId, codec, element, release);
  }

  /** Whether the own share is a track the page made itself. */
  hasOwnScreenTrack(): boolean {
    return this.publishing.hasOwnScreenTrack();
  }

  async stopScreenShare(element: HTMLVideoElement | null): Promise<void> {
    const room = await this.publishing.stopScreenShare(element);
    // The own share is gone: the next share that arrives may be shown.
    if (room && this.watching.currentWatchedIdentity === room.localParticipant.identity) this.watching.currentWatchedIdentity = null;
  }

  setCameraEnabled(on: boolean): Promise<boolean> {
    return this.publishing.setCameraEnabled(on);
  }

  isCameraEnabled(): boolean {
    return this.publishing.isCameraEnabled();
  }

  // ---- showing a screen share ---------------------------------------------------------

  setActiveVideoElement(element: HTMLVideoElement | null): void {
    this.watching.setActiveVideoElement(element);
  }

  attachFirstAvailableScreenShare(element: HTMLVideoElement | null): boolean {
    return this.watching.attachFirstAvailableScreenShare(element);
  }

  attachScreenShareByIdentity(x: string, element: HTMLVideoElement | null): boolean {
    return this.watching.attachScreenShareByIdentity(x, element);
  }

  // ---- lists and telemetry ------------------------------------------------------------

  getRoomParticipants(): RoomParticipant[] {
    return this.telemetry.getRoomParticipants();
  }

  getActiveScreenShares(): ActiveStream[] {
    return this.telemetry.getActiveScreenShares();
  }

  collectTelemetry(): Promise<StreamTelemetry> {
    return this.telemetry.collect();
  }

  // ---- devices --------------------------------------------------------------------------

  listAudioDevices(): Promise<AudioDeviceLists> {
    return this.devices.list();
  }

  /** The live microphone or speaker (the choice once it took). */
  activeDeviceId(kind: AudioKind): string {
    return this.devices.activeId(kind);
  }

  /** A microphone or speaker that cannot be chosen leaves the live one, and the choice, as they were, and fails. */
  setAudioDevice(kind: AudioKind, deviceId: string): Promise<void> {
    return this.devices.choose(kind, deviceId);
  }

  setAudioInputDevice(deviceId: string): Promise<void> {
    return this.setAudioDevice('audioinput', deviceId);
  }

  setAudioOutputDevice(deviceId: string): Promise<void> {
    return this.setAudioDevice('audiooutput', deviceId);
  }

  /** The chosen device went away: the default one takes its place; false when the live one could not move now. */
  useDefaultAudioDevice(kind: AudioKind): Promise<boolean> {
    return this.devices.useDefault(kind);
  }

  // ---- the account ----------------------------------------------------------------------

  /** What one account set: volumes, deafen and its microphone memory, the chosen devices. */
  resetAccountState(): void {
    this.audio.userVolumes.clear();
    this.audio.deafened = false;
    this.audio.micStateBeforeDeafen = true;
    this.devices.activeInputDeviceId = 'default';
    this.devices.activeOutputDeviceId = 'default';
    this.watching.currentWatchedIdentity = null;
  }
}

export const roomController = new RoomController();
