// The only owner of the media room: joining, publishing, remote audio, the
// watched screen share, per-user volume, deafen, devices and the lists the
// telemetry is built from. It keeps no reactive state; the voice store copies
// what the views need.
import type {
  LocalTrackPublication,
  Participant,
  RemoteParticipant,
  RemoteTrack,
  RemoteTrackPublication,
  Room,
  RoomOptions,
  Track,
  TrackPublication,
  VideoCodec,
} from 'livekit-client';
import { isSecureBase } from '../../core/config';
import { loadMediaLibrary, type MediaLibrary } from '../medialib';
import { getScreenShareProfile, type ScreenShareProfileId } from '../profiles';
import { parseSenderStats } from '../stats';

export interface RoomParticipant {
  identity: string;
  displayName: string;
  isSpeaking: boolean;
  isMuted: boolean;
  isLocal: boolean;
  volume: number;
  hasScreenShare: boolean;
}

export interface ActiveStream {
  id: string;
  identity: string;
  displayName: string;
  isLocal: boolean;
}

export interface AudioDevice {
  deviceId: string;
  label: string;
  kind: 'audioinput' | 'audiooutput';
}

export interface StreamTelemetry {
  connected: boolean;
  micEnabled: boolean;
  deafened: boolean;
  screenShareActive: boolean;
  actualFps: number;
  rttMs: number;
  participants: RoomParticipant[];
  activeStreams: ActiveStream[];
}

export function emptyTelemetry(): StreamTelemetry {
  return {
    connected: false,
    micEnabled: false,
    deafened: false,
    screenShareActive: false,
    actualFps: 0,
    rttMs: 0,
    participants: [],
    activeStreams: [],
  };
}

/** One remote audio track's element, with the identity it belongs to. */
interface RemoteAudio {
  identity: string;
  element: HTMLMediaElement;
  track: RemoteTrack;
}

export const NOT_CONNECTED = 'Room is not connected';
/** A connect that a later connect or a disconnect replaced. */
export const CONNECT_SUPERSEDED = 'تم إلغاء الاتصال بالغرفة الصوتية';
export const BAD_MEDIA_URL = 'عنوان خادم الوسائط غير آمن';

/** How long a connect may take before it is given up. */
export const CONNECT_DEADLINE_MS = 10_000;
export const TEXT_CONNECT_TIMEOUT = 'لم يكتمل الاتصال بالغرفة الصوتية خلال 10 ثوانٍ: خادم الصوت لا يرد.';
export const TEXT_MEDIA_UNREACHABLE = 'تعذر الوصول إلى خادم الصوت، فلم يتم الاتصال بالغرفة الصوتية.';
export const TEXT_MEDIA_PATH_FAILED = 'وصل الطلب إلى خادم الصوت لكن تعذر فتح قناة الصوت معه، وقد تكون الشبكة تحجبها.';
export const TEXT_MEDIA_REFUSED = 'رفض خادم الصوت دخولك إلى الغرفة الصوتية.';
export const TEXT_CONNECT_FAILED = 'تعذر الاتصال بالغرفة الصوتية.';
export const TEXT_INPUT_SWITCH_FAILED = 'تعذر تشغيل الميكروفون المختار.';

/** The library's connection failures by their reason, in words the user can act on. */
export function connectFailureText(err: unknown): string {
  const e = err as { name?: unknown; reason?: unknown; message?: unknown } | null;
  const message = typeof e?.message === 'string' ? e.message : '';
  if (message === TEXT_CONNECT_TIMEOUT) return message;
  if (e?.name === 'ConnectionError' && typeof e.reason === 'number') {
    switch (e.reason) {
      case 0: // not allowed
        return TEXT_MEDIA_REFUSED;
      case 1: // server unreachable
      case 6: // web socket
      case 7: // service not found
        return TEXT_MEDIA_UNREACHABLE;
      case 5: // timeout
        return TEXT_CONNECT_TIMEOUT;
    }
  }
  if (/signal connection/i.test(message)) return TEXT_MEDIA_UNREACHABLE;
  if (/pc connection|ice|transport/i.test(message)) return TEXT_MEDIA_PATH_FAILED;
  return TEXT_CONNECT_FAILED;
}

/** Video codecs in the order a fallback tries them. */
export const VIDEO_CODECS = ['h264', 'av1', 'vp9', 'vp8'] as const;
export type VideoCodecId = (typeof VIDEO_CODECS)[number];

/** The chosen codec when the engine offers it, else the next one it offers (null when none is known). */
export function pickVideoCodec(chosen: string, offered: readonly string[] | null): VideoCodecId | null {
  const all = VIDEO_CODECS as readonly string[];
  if (!offered) return all.includes(chosen) ? (chosen as VideoCodecId) : 'vp8';
  const have = new Set(offered.map((m) => m.toLowerCase().replace(/^video\//, '')));
  if (have.has(chosen)) return chosen as VideoCodecId;
  const start = Math.max(0, all.indexOf(chosen));
  for (let i = 1; i <= all.length; i++) {
    const c = all[(start + i) % all.length];
    if (have.has(c)) return c as VideoCodecId;
  }
  return null;
}

/** Video codecs the engine can send, or null when it cannot say. */
export function offeredVideoCodecs(): string[] | null {
  try {
    const caps = globalThis.RTCRtpSender?.getCapabilities?.('video');
    return caps ? caps.codecs.map((c) => c.mimeType) : null;
  } catch {
    return null;
  }
}

/** Whether this engine can capture the system's audio with a screen share. */
export function canCaptureSystemAudio(ua: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): boolean {
  return /Windows|CrOS/.test(ua);
}

export function volumeGain(percent: number, deafened: boolean): number {
  return deafened ? 0 : Math.min(1, percent / 100);
}

function clampVolume(v: number): number {
  if (!Number.isFinite(v)) return 100;
  return Math.max(0, Math.min(200, Math.round(v)));
}

function nameOf(p: Participant): string {
  return p.name || p.identity;
}

function playQuietly(el: HTMLMediaElement): void {
  try {
    const played = el.play();
    if (played && typeof played.catch === 'function') played.catch(() => {});
  } catch {
    /* refused playback is ignored */
  }
}

export interface StartedShare {
  /** The codec actually used, which differs from the chosen one when the engine lacks it. */
  codec: string;
}

export class RoomController {
  room: Room | null = null;
  readonly remoteAudioElements = new Map<string, RemoteAudio>();
  readonly userVolumes = new Map<string, number>();
  deafened = false;
  micStateBeforeDeafen = true;
  activeInputDeviceId = 'default';
  activeOutputDeviceId = 'default';
  speakingIdentities = new Set<string>();
  activeVideoElement: HTMLVideoElement | null = null;
  currentWatchedIdentity: string | null = null;
  readonly participantChangeCallbacks = new Set<() => void>();
  /** Run when the joined room ends by itself (the network, the server or a removal); true for a removal. */
  readonly dropCallbacks = new Set<(removed: boolean) => void>();

  private lib: MediaLibrary | null = null;
  /** Bumped by every connect and disconnect; a connect that finds it moved gives up. */
  private generation = 0;
  private pendingRoom: Room | null = null;
  /** Bumped only by an explicit disconnect, so a join can tell that it was called off. */
  private epoch = 0;
  private audioBlocked = false;
  /** The own screen track the page made itself (the shell's capture), with what ends its capture. */
  private ownScreen: { track: unknown; release: () => void } | null = null;

  constructor(private readonly loadLibrary: () => Promise<MediaLibrary> = loadMediaLibrary) {}

  onParticipantChange(cb: () => void): () => void {
    this.participantChangeCallbacks.add(cb);
    return () => this.participantChangeCallbacks.delete(cb);
  }

  onDrop(cb: (removed: boolean) => void): () => void {
    this.dropCallbacks.add(cb);
    return () => this.dropCallbacks.delete(cb);
  }

  notifyParticipantChange(): void {
    for (const cb of [...this.participantChangeCallbacks]) {
      try {
        cb();
      } catch {
        /* one failing listener does not stop the others */
      }
    }
  }

  leaveEpoch(): number {
    return this.epoch;
  }

  getLocalParticipantIdentity(): string | null {
    return this.room?.localParticipant?.identity || null;
  }

  /** True while the engine refuses to play remote audio until the user clicks. */
  isAudioPlaybackBlocked(): boolean {
    return this.audioBlocked;
  }

  async enableAudioPlayback(): Promise<void> {
    const room = this.room;
    if (!room) return;
    await room.startAudio();
    this.audioBlocked = !room.canPlaybackAudio;
    this.notifyParticipantChange();
  }

  private isConnected(): boolean {
    return !!this.room && !!this.lib && this.room.state === this.lib.connectedState;
  }

  private videoElement(fallback: HTMLVideoElement | null): HTMLVideoElement | null {
    return this.activeVideoElement ?? fallback;
  }

  // ---- connecting ---------------------------------------------------------

  async connectRoom(url: string, token: string, videoElement: HTMLVideoElement | null): Promise<void> {
    if (!isSecureBase(url)) throw new Error(BAD_MEDIA_URL);
    await this.teardown();
    const gen = ++this.generation;
    const lib = await this.loadLibrary();
    if (gen !== this.generation) throw new Error(CONNECT_SUPERSEDED);
    this.lib = lib;
    const audioCaptureDefaults: NonNullable<RoomOptions['audioCaptureDefaults']> = {
      echoCancellation: true,
      noiseSuppression: true,
      autoGainControl: true,
    };
    if (this.activeInputDeviceId !== 'default') audioCaptureDefaults.deviceId = this.activeInputDeviceId;
    const room = lib.createRoom({
      adaptiveStream: true,
      dynacast: true,
      audioCaptureDefaults,
      publishDefaults: {
        audioPreset: lib.musicHighQuality as NonNullable<RoomOptions['publishDefaults']>['audioPreset'],
        dtx: true,
        red: true,
        simulcast: true,
      },
    });
    this.pendingRoom = room;
    this.attachHandlers(room, lib, videoElement);
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      const connecting = room.connect(url, token);
      connecting.catch(() => {});
      const deadline = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error(TEXT_CONNECT_TIMEOUT)), CONNECT_DEADLINE_MS);
      });
      await Promise.race([connecting, deadline]);
    } catch (e) {
      if (this.pendingRoom === room) this.pendingRoom = null;
      await room.disconnect().catch(() => {});
      if (gen !== this.generation) throw new Error(CONNECT_SUPERSEDED);
      console.warn('Media room connect failed:', e);
      throw new Error(connectFailureText(e));
    } finally {
      clearTimeout(timer);
    }
    if (gen !== this.generation || this.pendingRoom !== room) {
      await room.disconnect().catch(() => {});
      throw new Error(CONNECT_SUPERSEDED);
    }
    this.pendingRoom = null;
    this.room = room;
    this.audioBlocked = room.canPlaybackAudio === false;
  }

  private attachHandlers(room: Room, lib: MediaLibrary, given: HTMLVideoElement | null): void {
    const ev = lib.events;
    const live = () => room === this.room || room === this.pendingRoom;
    const on = (name: string, fn: (...args: never[]) => void) => {
      (room as unknown as { on(n: string, f: (...a: never[]) => void): void }).on(name, (...args: never[]) => {
        if (live()) fn(...args);
      });
    };
    on(ev.activeSpeakersChanged, (speakers: Participant[]) => {
      this.speakingIdentities = new Set((speakers ?? []).map((p) => p.identity));
      this.notifyParticipantChange();
    });
    for (const name of [ev.participantConnected, ev.participantDisconnected, ev.trackMuted, ev.trackUnmuted]) {
      on(name, () => this.notifyParticipantChange());
    }
    on(ev.localTrackPublished, (pub: LocalTrackPublication) => {
      const el = this.videoElement(given);
      if (pub?.source !== lib.sources.screenShare || !pub.track || !el) return;
      el.muted = true;
      pub.track.attach(el);
      playQuietly(el);
    });
    on(ev.localTrackUnpublished, (pub: LocalTrackPublication) => {
      if (pub?.source !== lib.sources.screenShare || !pub.track) return;
      if (this.ownScreen && pub.track === this.ownScreen.track) this.releaseOwnScreen();
      const el = this.videoElement(given);
      if (el) pub.track.detach(el);
    });
    on(ev.trackSubscribed, (track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => {
      this.onTrackSubscribed(lib, track, pub, p, given);
    });
    on(ev.trackUnsubscribed, (track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant) => {
      this.onTrackUnsubscribed(lib, track, pub, p, given);
    });
    on(ev.disconnected, (reason?: unknown) => {
      // Only the joined room drops; a room still connecting fails its connect instead.
      const dropped = room === this.room;
      this.releaseOwnScreen();
      this.speakingIdentities = new Set();
      this.removeAudioElements();
      this.currentWatchedIdentity = null;
      this.notifyParticipantChange();
      if (!dropped) return;
      const removed = reason === lib.removedReason;
      for (const cb of [...this.dropCallbacks]) {
        try {
          cb(removed);
        } catch {
          /* one failing listener does not stop the others */
        }
      }
    });
    on(ev.audioPlaybackChanged, () => {
      this.audioBlocked = room.canPlaybackAudio === false;
      this.notifyParticipantChange();
    });
  }

  private onTrackSubscribed(
    lib: MediaLibrary,
    track: RemoteTrack,
    pub: RemoteTrackPublication,
    p: RemoteParticipant,
    given: HTMLVideoElement | null,
  ): void {
    if (track.kind === lib.kinds.audio) {
      const el = track.attach();
      const v = this.getParticipantVolume(p.identity);
      el.muted = this.deafened || v === 0;
      el.volume = volumeGain(v, this.deafened);
      this.routeOutput(el);
      this.remoteAudioElements.set(this.audioKey(p.identity, track, pub), { identity: p.identity, element: el, track });
      document.body.appendChild(el);
      return;
    }
    if (track.kind !== lib.kinds.video || pub.source !== lib.sources.screenShare) return;
    const watched = this.currentWatchedIdentity;
    if (watched !== null && watched !== p.identity && watched !== p.name) return;
    this.currentWatchedIdentity = p.identity;
    const el = this.videoElement(given);
    if (!el) return;
    el.muted = this.deafened;
    track.attach(el);
    playQuietly(el);
  }

  private onTrackUnsubscribed(
    lib: MediaLibrary,
    track: RemoteTrack,
    pub: RemoteTrackPublication,
    p: RemoteParticipant,
    given: HTMLVideoElement | null,
  ): void {
    if (track.kind === lib.kinds.audio) {
      const key = this.audioKey(p.identity, track, pub);
      const entry = this.remoteAudioElements.get(key);
      if (entry) {
        track.detach(entry.element);
        entry.element.remove();
        this.remoteAudioElements.delete(key);
      } else {
        for (const el of track.detach()) el.remove();
      }
      return;
    }
    if (track.kind !== lib.kinds.video) return;
    const el = this.videoElement(given);
    if (el) track.detach(el);
    // Only the screen share is ever watched; a camera going away leaves it alone.
    if (pub.source === lib.sources.screenShare && p.identity === this.currentWatchedIdentity) this.currentWatchedIdentity = null;
  }

  private audioKey(identity: string, track: Track, pub: TrackPublication): string {
    return `${identity}:${track.sid || pub.trackSid}`;
  }

  private routeOutput(el: HTMLMediaElement): Promise<void> {
    const id = this.activeOutputDeviceId;
    const sink = (el as HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> }).setSinkId;
    if (id === 'default' || typeof sink !== 'function') return Promise.resolve();
    return sink.call(el, id).catch(() => {});
  }

  private removeAudioElements(): void {
    for (const { element } of this.remoteAudioElements.values()) element.remove();
    this.remoteAudioElements.clear();
  }

  // ---- volume and deafen --------------------------------------------------

  getParticipantVolume(identity: string): number {
    return this.userVolumes.get(identity) ?? 100;
  }

  setParticipantVolume(identity: string, percent: number): void {
    const v = clampVolume(percent);
    this.userVolumes.set(identity, v);
    for (const entry of this.remoteAudioElements.values()) {
      if (entry.identity !== identity) continue;
      entry.element.volume = volumeGain(v, this.deafened);
      entry.element.muted = this.deafened || v === 0;
    }
    this.applyLibraryVolume(identity);
  }

  /** Hands the library the gain for that identity's participants (never above 1). */
  private applyLibraryVolume(identity: string): void {
    const room = this.room;
    if (!room || !this.lib) return;
    const gain = volumeGain(this.getParticipantVolume(identity), this.deafened);
    for (const p of room.remoteParticipants.values()) {
      if (p.identity !== identity) continue;
      p.setVolume(gain, this.lib.sources.microphone as Track.Source.Microphone);
      p.setVolume(gain, this.lib.sources.screenShareAudio as Track.Source.ScreenShareAudio);
    }
  }

  isDeafened(): boolean {
    return this.deafened;
  }

  async setDeafened(on: boolean): Promise<boolean> {
    const wasDeafened = this.deafened;
    this.deafened = on;
    for (const entry of this.remoteAudioElements.values()) {
      const v = this.getParticipantVolume(entry.identity);
      entry.element.muted = on || v === 0;
      entry.element.volume = volumeGain(v, on);
    }
    const room = this.room;
    if (room) {
      for (const p of room.remoteParticipants.values()) this.applyLibraryVolume(p.identity);
      const local = room.localParticipant;
      if (on && !wasDeafened) {
        // A second deafen must not overwrite the memory with the already-off microphone.
        this.micStateBeforeDeafen = local.isMicrophoneEnabled;
        await local.setMicrophoneEnabled(false);
      } else if (!on && wasDeafened && this.micStateBeforeDeafen) {
        await local.setMicrophoneEnabled(true);
      }
    }
    return this.deafened;
  }

  isMicrophoneEnabled(): boolean {
    return !!this.room?.localParticipant?.isMicrophoneEnabled;
  }

  async setMicrophoneEnabled(on: boolean): Promise<boolean> {
    if (!this.room) return false;
    if (on && this.deafened) await this.setDeafened(false);
    const room = this.room;
    if (!room) return false;
    await room.localParticipant.setMicrophoneEnabled(on);
    if (room !== this.room) {
      // Left while the microphone was opening: it must not stay live.
      const mic = room.localParticipant.getTrackPublication(this.lib!.sources.microphone as Track.Source)?.track;
      mic?.stop();
      return false;
    }
    return room.localParticipant.isMicrophoneEnabled;
  }

  // ---- screen share and camera --------------------------------------------

  async startScreenShare(
    profileId: ScreenShareProfileId,
    codec: string,
    withAudio: boolean,
    element: HTMLVideoElement | null,
  ): Promise<StartedShare> {
    const room = this.room;
    if (!room || !this.lib) throw new Error(NOT_CONNECTED);
    const profile = getScreenShareProfile(profileId);
    const used = pickVideoCodec(codec, offeredVideoCodecs()) ?? codec;
    const pub = await room.localParticipant.setScreenShareEnabled(
      true,
      {
        audio: withAudio,
        systemAudio: withAudio ? 'include' : 'exclude',
        contentHint: profile.contentHint,
        resolution: { width: profile.width, height: profile.height, frameRate: profile.fps },
      },
      {
        videoCodec: used as VideoCodec,
        degradationPreference: profile.degradationPreference,
        simulcast: true,
        screenShareEncoding: { maxBitrate: profile.maxBitrateBps, maxFramerate: profile.fps },
      },
    );
    if (pub?.track && element) {
      element.muted = true;
      pub.track.attach(element);
    }
    return { codec: used };
  }

  /**
   * Publishes a video track the page made itself (the shell's capture of the
   * chosen window or monitor) as the screen share, with the profile's encoding.
   * `release` ends its capture; it runs once, whenever the track leaves the room.
   */
  async publishScreenTrack(
    track: MediaStreamTrack,
    profileId: ScreenShareProfileId,
    codec: string,
    element: HTMLVideoElement | null,
    release: () => void,
  ): Promise<StartedShare> {
    const room = this.room;
    const lib = this.lib;
    if (!room || !lib) {
      release();
      throw new Error(NOT_CONNECTED);
    }
    const profile = getScreenShareProfile(profileId);
    const used = pickVideoCodec(codec, offeredVideoCodecs()) ?? codec;
    try {
      track.contentHint = profile.contentHint;
    } catch {
      /* an engine without content hints */
    }
    let pub: LocalTrackPublication;
    try {
      pub = await room.localParticipant.publishTrack(track, {
        source: lib.sources.screenShare as Track.Source,
        videoCodec: used as VideoCodec,
        degradationPreference: profile.degradationPreference,
        simulcast: true,
        screenShareEncoding: { maxBitrate: profile.maxBitrateBps, maxFramerate: profile.fps },
      });
    } catch (e) {
      release();
      throw e;
    }
    if (room !== this.room) {
      // Left while publishing: the capture must not stay on.
      release();
      throw new Error(CONNECT_SUPERSEDED);
    }
    this.releaseOwnScreen();
    this.ownScreen = { track: pub.track, release };
    if (pub.track && element) {
      element.muted = true;
      pub.track.attach(element);
    }
    return { codec: used };
  }

  /** Whether the own share is a track the page made itself. */
  hasOwnScreenTrack(): boolean {
    return this.ownScreen !== null;
  }

  private releaseOwnScreen(): void {
    const own = this.ownScreen;
    this.ownScreen = null;
    if (!own) return;
    try {
      own.release();
    } catch {
      /* the capture is already gone */
    }
  }

  async stopScreenShare(element: HTMLVideoElement | null): Promise<void> {
    const room = this.room;
    if (!room || !this.lib) {
      this.releaseOwnScreen();
      return;
    }
    const pub = room.localParticipant.getTrackPublication(this.lib.sources.screenShare as Track.Source);
    const track = pub?.track;
    if (track && element) track.detach(element);
    if (this.ownScreen) {
      const own = this.ownScreen;
      if (track && track === own.track) await room.localParticipant.unpublishTrack(track as never);
      this.releaseOwnScreen();
    } else {
      await room.localParticipant.setScreenShareEnabled(false);
    }
    // The own share is gone: the next share that arrives may be shown.
    if (this.currentWatchedIdentity === room.localParticipant.identity) this.currentWatchedIdentity = null;
  }

  async setCameraEnabled(on: boolean): Promise<boolean> {
    const room = this.room;
    if (!room) throw new Error(NOT_CONNECTED);
    await room.localParticipant.setCameraEnabled(on);
    return room.localParticipant.isCameraEnabled;
  }

  isCameraEnabled(): boolean {
    return !!this.room?.localParticipant?.isCameraEnabled;
  }

  // ---- showing a screen share ---------------------------------------------

  setActiveVideoElement(element: HTMLVideoElement | null): void {
    this.activeVideoElement = element;
    if (!element || !this.room) return;
    if (this.currentWatchedIdentity) this.attachScreenShareByIdentity(this.currentWatchedIdentity, element);
    else if (this.room.localParticipant.isScreenShareEnabled) this.attachScreenShareByIdentity(this.room.localParticipant.identity, element);
    else this.attachFirstAvailableScreenShare(element);
  }

  attachFirstAvailableScreenShare(element: HTMLVideoElement | null): boolean {
    const el = element ?? this.activeVideoElement;
    if (!this.room || !el) return false;
    const first = this.getActiveScreenShares()[0];
    return first ? this.attachScreenShareByIdentity(first.identity, el) : false;
  }

  attachScreenShareByIdentity(x: string, element: HTMLVideoElement | null): boolean {
    const el = element ?? this.activeVideoElement;
    const room = this.room;
    const lib = this.lib;
    if (!room || !lib || !el) return false;
    this.currentWatchedIdentity = x;
    const source = lib.sources.screenShare as Track.Source;
    const local = room.localParticipant;
    local.getTrackPublication(source)?.track?.detach(el);
    const remotes = [...room.remoteParticipants.values()];
    for (const p of remotes) p.getTrackPublication(source)?.track?.detach(el);
    if (x === local.identity || (x === local.name && !remotes.some((p) => p.identity === x))) {
      const track = local.getTrackPublication(source)?.track;
      if (!track) return false;
      el.muted = true;
      track.attach(el);
      playQuietly(el);
      return true;
    }
    // An exact identity wins over a display name that happens to be the same text.
    const p = remotes.find((r) => r.identity === x) ?? remotes.find((r) => r.name === x);
    const track = p?.getTrackPublication(source)?.track;
    if (!track) return false;
    el.muted = this.deafened;
    track.attach(el);
    playQuietly(el);
    return true;
  }

  // ---- lists ----------------------------------------------------------------

  getRoomParticipants(): RoomParticipant[] {
    const room = this.room;
    if (!room || !this.isConnected()) return [];
    const local = room.localParticipant;
    const out: RoomParticipant[] = [
      {
        identity: local.identity,
        displayName: nameOf(local),
        isSpeaking: local.isSpeaking || this.speakingIdentities.has(local.identity),
        isMuted: !local.isMicrophoneEnabled,
        isLocal: true,
        volume: 100,
        hasScreenShare: local.isScreenShareEnabled,
      },
    ];
    for (const p of room.remoteParticipants.values()) {
      out.push({
        identity: p.identity,
        displayName: nameOf(p),
        isSpeaking: p.isSpeaking || this.speakingIdentities.has(p.identity),
        isMuted: !p.isMicrophoneEnabled,
        isLocal: false,
        volume: this.getParticipantVolume(p.identity),
        hasScreenShare: p.isScreenShareEnabled,
      });
    }
    return out;
  }

  getActiveScreenShares(): ActiveStream[] {
    const room = this.room;
    if (!room || !this.isConnected()) return [];
    const out: ActiveStream[] = [];
    const local = room.localParticipant;
    const stream = (p: Participant, isLocal: boolean): ActiveStream => ({
      id: `${p.identity}:screen`,
      identity: p.identity,
      displayName: nameOf(p),
      isLocal,
    });
    if (local.isScreenShareEnabled) out.push(stream(local, true));
    for (const p of room.remoteParticipants.values()) if (p.isScreenShareEnabled) out.push(stream(p, false));
    return out;
  }

  // ---- devices ----------------------------------------------------------------

  async listAudioDevices(): Promise<{ inputs: AudioDevice[]; outputs: AudioDevice[] }> {
    const empty = { inputs: [] as AudioDevice[], outputs: [] as AudioDevice[] };
    const md = typeof navigator === 'undefined' ? undefined : navigator.mediaDevices;
    if (!md?.enumerateDevices) return empty;
    let devices: MediaDeviceInfo[];
    try {
      devices = await md.enumerateDevices();
    } catch {
      return empty;
    }
    return labelAudioDevices(devices);
  }

  /** A microphone that cannot be opened leaves the live one, and the choice, as they were. */
  async setAudioInputDevice(deviceId: string): Promise<void> {
    const room = this.room;
    if (room) {
      const previous = this.activeInputDeviceId;
      let ok: boolean;
      try {
        ok = (await room.switchActiveDevice('audioinput', deviceId)) !== false;
      } catch (e) {
        console.warn('Microphone switch failed:', e);
        throw new Error(TEXT_INPUT_SWITCH_FAILED);
      }
      if (!ok) {
        // The library keeps the failed device as its choice for the next capture: put the old one back.
        await room.switchActiveDevice('audioinput', previous).catch(() => false);
        throw new Error(TEXT_INPUT_SWITCH_FAILED);
      }
    }
    this.activeInputDeviceId = deviceId;
  }

  async setAudioOutputDevice(deviceId: string): Promise<void> {
    this.activeOutputDeviceId = deviceId;
    if (this.room) await this.room.switchActiveDevice('audiooutput', deviceId).catch(() => {});
    for (const { element } of [...this.remoteAudioElements.values()]) await this.routeOutput(element);
  }

  // ---- telemetry ------------------------------------------------------------

  async collectTelemetry(): Promise<StreamTelemetry> {
    const room = this.room;
    const connected = this.isConnected();
    const t: StreamTelemetry = {
      connected,
      micEnabled: !!room?.localParticipant?.isMicrophoneEnabled,
      deafened: this.deafened,
      screenShareActive: !!room?.localParticipant?.isScreenShareEnabled,
      actualFps: 0,
      rttMs: 0,
      participants: this.getRoomParticipants(),
      activeStreams: this.getActiveScreenShares(),
    };
    if (!room || !connected || !this.lib) return t;
    const track = room.localParticipant.getTrackPublication(this.lib.sources.screenShare as Track.Source)?.track;
    if (!track || track.kind !== this.lib.kinds.video) return t;
    let report: RTCStatsReport | undefined;
    try {
      report = await (track as unknown as { getRTCStatsReport(): Promise<RTCStatsReport | undefined> }).getRTCStatsReport();
    } catch {
      report = undefined;
    }
    if (!report) return t;
    const figures = parseSenderStats(report);
    t.actualFps = figures.actualFps;
    t.rttMs = figures.rttMs;
    return t;
  }

  /** What one account set: volumes, deafen and its microphone memory, the chosen devices. */
  resetAccountState(): void {
    this.userVolumes.clear();
    this.deafened = false;
    this.micStateBeforeDeafen = true;
    this.activeInputDeviceId = 'default';
    this.activeOutputDeviceId = 'default';
    this.currentWatchedIdentity = null;
  }

  // ---- leaving ----------------------------------------------------------------

  /** Leaves the room and calls off a connect that is under way. */
  async disconnectRoom(): Promise<void> {
    this.epoch++;
    await this.teardown();
  }

  private async teardown(): Promise<void> {
    this.generation++;
    this.releaseOwnScreen();
    this.speakingIdentities = new Set();
    this.removeAudioElements();
    this.currentWatchedIdentity = null;
    const pending = this.pendingRoom;
    this.pendingRoom = null;
    if (pending) await pending.disconnect().catch(() => {});
    const room = this.room;
    if (room) {
      this.room = null;
      this.audioBlocked = false;
      await room.disconnect();
    }
  }
}

/** The page's audio devices with their fallback labels, in the order enumerated. */
export function labelAudioDevices(devices: readonly MediaDeviceInfo[]): { inputs: AudioDevice[]; outputs: AudioDevice[] } {
  const inputs: AudioDevice[] = [];
  const outputs: AudioDevice[] = [];
  for (const d of devices) {
    if (d.kind === 'audioinput') {
      inputs.push({ deviceId: d.deviceId || 'default', label: d.label || `ميكروفون (${inputs.length + 1})`, kind: 'audioinput' });
    } else if (d.kind === 'audiooutput') {
      outputs.push({ deviceId: d.deviceId || 'default', label: d.label || `سماعة (${outputs.length + 1})`, kind: 'audiooutput' });
    }
  }
  return { inputs, outputs };
}

export const roomController = new RoomController();
