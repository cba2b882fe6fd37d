// A small stand-in for the media library's room, tracks and participants.
import type { MediaLibrary } from '../voice/medialib';

export const EV = {
  activeSpeakersChanged: 'activeSpeakersChanged',
  participantConnected: 'participantConnected',
  participantDisconnected: 'participantDisconnected',
  trackMuted: 'trackMuted',
  trackUnmuted: 'trackUnmuted',
  localTrackPublished: 'localTrackPublished',
  localTrackUnpublished: 'localTrackUnpublished',
  trackSubscribed: 'trackSubscribed',
  trackUnsubscribed: 'trackUnsubscribed',
  disconnected: 'disconnected',
  audioPlaybackChanged: 'audioPlaybackChanged',
  signalConnected: 'signalConnected',
  reconnecting: 'reconnecting',
  signalReconnecting: 'signalReconnecting',
  reconnected: 'reconnected',
};
export const SRC = { microphone: 'microphone', camera: 'camera', screenShare: 'screen_share', screenShareAudio: 'screen_share_audio' };

let sid = 0;

export class FakeTrack {
  readonly sid = `TR_${++sid}`;
  attached = new Set<HTMLMediaElement>();
  stopped = false;
  stats: Array<Record<string, unknown>> | undefined = undefined;
  constructor(
    readonly kind: 'audio' | 'video',
    readonly source: string,
  ) {}
  attach(el?: HTMLMediaElement): HTMLMediaElement {
    const e = el ?? document.createElement(this.kind === 'audio' ? 'audio' : 'video');
    if (!el) e.play = () => Promise.resolve();
    this.attached.add(e);
    return e;
  }
  detach(el?: HTMLMediaElement): HTMLMediaElement | HTMLMediaElement[] {
    if (el) {
      this.attached.delete(el);
      return el;
    }
    const all = [...this.attached];
    this.attached.clear();
    return all;
  }
  stop(): void {
    this.stopped = true;
  }
  async getRTCStatsReport(): Promise<Map<string, Record<string, unknown>> | undefined> {
    return this.stats ? new Map(this.stats.map((s, i) => [String(i), s])) : undefined;
  }
}

export class FakePublication {
  isMuted = false;
  constructor(
    readonly source: string,
    public track: FakeTrack | undefined,
    /** What the server says was published, also before the track is subscribed. */
    readonly kind: 'audio' | 'video' | undefined = track?.kind,
  ) {}
  get trackSid() {
    return this.track?.sid ?? '';
  }
}

export class FakeParticipant {
  isSpeaking = false;
  isMicrophoneEnabled = false;
  isCameraEnabled = false;
  isScreenShareEnabled = false;
  volumes: Record<string, number> = {};
  pubs = new Map<string, FakePublication>();
  constructor(
    readonly identity: string,
    public name = '',
  ) {}
  getTrackPublication(source: string) {
    return this.pubs.get(source);
  }
  setVolume(v: number, source = 'microphone') {
    this.volumes[source] = v;
  }
}

export class FakeLocalParticipant extends FakeParticipant {
  micCalls: boolean[] = [];
  /** When set, the next microphone call waits for this promise. */
  micGate: Promise<void> | null = null;
  shareError: Error | null = null;
  shareCalls: unknown[][] = [];
  constructor(
    identity: string,
    private readonly room: FakeRoom,
  ) {
    super(identity);
  }
  async setMicrophoneEnabled(on: boolean) {
    this.micCalls.push(on);
    if (this.micGate) await this.micGate;
    this.isMicrophoneEnabled = on;
    if (on) this.pubs.set(SRC.microphone, new FakePublication(SRC.microphone, new FakeTrack('audio', SRC.microphone)));
  }
  async setCameraEnabled(on: boolean) {
    this.isCameraEnabled = on;
  }
  publishCalls: unknown[][] = [];
  publishError: Error | null = null;
  /** When set, the next publishTrack waits for this promise. */
  publishGate: Promise<void> | null = null;
  /** A track the page made itself, published under its source. */
  async publishTrack(track: { kind: string }, options: { source: string }) {
    this.publishCalls.push([track, options]);
    if (this.publishGate) await this.publishGate;
    if (this.publishError) throw this.publishError;
    const local = new FakeTrack(track.kind as 'video', options.source);
    const pub = new FakePublication(options.source, local);
    this.pubs.set(options.source, pub);
    if (options.source === SRC.screenShare) this.isScreenShareEnabled = true;
    this.room.emit(EV.localTrackPublished, pub, this);
    return pub;
  }
  async unpublishTrack(track: FakeTrack) {
    for (const [source, pub] of this.pubs) {
      if (pub.track !== track) continue;
      this.pubs.delete(source);
      if (source === SRC.screenShare) this.isScreenShareEnabled = false;
      track.stop();
      this.room.emit(EV.localTrackUnpublished, pub, this);
    }
  }
  async setScreenShareEnabled(on: boolean, ...rest: unknown[]) {
    this.shareCalls.push([on, ...rest]);
    if (on && this.shareError) throw this.shareError;
    this.isScreenShareEnabled = on;
    if (on) {
      const pub = new FakePublication(SRC.screenShare, new FakeTrack('video', SRC.screenShare));
      this.pubs.set(SRC.screenShare, pub);
      this.room.emit(EV.localTrackPublished, pub, this);
      return pub;
    }
    const pub = this.pubs.get(SRC.screenShare);
    this.pubs.delete(SRC.screenShare);
    if (pub) this.room.emit(EV.localTrackUnpublished, pub, this);
    return undefined;
  }
}

type Deferred = { resolve: () => void; reject: (e: Error) => void };

export class FakeRoom {
  static created: FakeRoom[] = [];
  /** When true, connect waits until the test settles it. */
  static holdConnect = false;
  static connectError: Error | null = null;
  state = 'disconnected';
  canPlaybackAudio = true;
  handlers = new Map<string, Array<(...a: unknown[]) => void>>();
  localParticipant: FakeLocalParticipant;
  remoteParticipants = new Map<string, FakeParticipant>();
  switched: Array<[string, string]> = [];
  disconnects = 0;
  pending: Deferred | null = null;
  url = '';
  constructor(
    readonly options: Record<string, unknown>,
    identity = 'me',
  ) {
    this.localParticipant = new FakeLocalParticipant(identity, this);
    FakeRoom.created.push(this);
  }
  on(name: string, fn: (...a: unknown[]) => void) {
    (this.handlers.get(name) ?? this.handlers.set(name, []).get(name)!).push(fn);
    return this;
  }
  emit(name: string, ...args: unknown[]) {
    for (const fn of this.handlers.get(name) ?? []) fn(...args);
  }
  token = '';
  connectOptions: Record<string, unknown> = {};
  async connect(url: string, token = '', options: Record<string, unknown> = {}) {
    this.url = url;
    this.token = token;
    this.connectOptions = options;
    if (FakeRoom.connectError) throw FakeRoom.connectError;
    const left = this.disconnects;
    if (FakeRoom.holdConnect) await new Promise<void>((resolve, reject) => (this.pending = { resolve, reject }));
    // Like the library, a room left while it connects does not come up afterwards.
    if (this.disconnects !== left) throw new Error('Client initiated disconnect');
    this.state = 'connected';
  }
  async disconnect() {
    this.disconnects++;
    this.end();
  }
  /** The room ends by itself, as the library reports it: `reason` is the server's disconnect reason. */
  end(reason?: number) {
    this.state = 'disconnected';
    for (const p of this.localParticipant.pubs.values()) p.track?.stop();
    this.emit(EV.disconnected, reason);
  }
  async switchActiveDevice(kind: string, id: string) {
    this.switched.push([kind, id]);
    return true;
  }
  async startAudio() {
    this.canPlaybackAudio = true;
  }
  /** A remote participant joins with the given tracks subscribed. */
  addRemote(identity: string, name = '', tracks: FakeTrack[] = []): FakeParticipant {
    const p = new FakeParticipant(identity, name);
    this.remoteParticipants.set(identity, p);
    this.emit(EV.participantConnected, p);
    for (const t of tracks) this.subscribe(p, t);
    return p;
  }
  subscribe(p: FakeParticipant, t: FakeTrack): FakePublication {
    const pub = new FakePublication(t.source, t);
    p.pubs.set(t.source, pub);
    if (t.source === SRC.microphone) p.isMicrophoneEnabled = true;
    if (t.source === SRC.screenShare) p.isScreenShareEnabled = true;
    this.emit(EV.trackSubscribed, t, pub, p);
    return pub;
  }
  unsubscribe(p: FakeParticipant, source: string) {
    const pub = p.pubs.get(source);
    if (!pub) return;
    p.pubs.delete(source);
    if (source === SRC.screenShare) p.isScreenShareEnabled = false;
    this.emit(EV.trackUnsubscribed, pub.track, pub, p);
  }
  /** The library loses the connection and tries again; `back` ends that with the room connected again. */
  reconnect(signalOnly = false) {
    this.state = signalOnly ? 'signalReconnecting' : 'reconnecting';
    this.emit(signalOnly ? EV.signalReconnecting : EV.reconnecting);
  }
  back() {
    this.state = 'connected';
    this.emit(EV.reconnected);
  }
  static reset() {
    FakeRoom.created = [];
    FakeRoom.holdConnect = false;
    FakeRoom.connectError = null;
  }
  static last(): FakeRoom {
    return FakeRoom.created[FakeRoom.created.length - 1];
  }
}

export const fakeLibrary: MediaLibrary = {
  createRoom: (options) => new FakeRoom(options as Record<string, unknown>) as never,
  events: EV,
  sources: SRC,
  kinds: { audio: 'audio', video: 'video' },
  connectedState: 'connected',
  removedReason: 4,
  duplicateIdentityReason: 2,
  musicHighQuality: { maxBitrate: 96_000 },
};

export const loadFakeLibrary = () => Promise.resolve(fakeLibrary);
