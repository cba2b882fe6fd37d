// The room's life: connecting with a deadline, a connect that a newer one or a leave calls off,
// leaving, the joined room ending by itself, and whether the engine lets it play audio.
import type { Room, RoomOptions } from 'livekit-client';
import { isSecureBase } from '../../core/config';
import type { MediaLibrary } from '../medialib';

export const NOT_CONNECTED = 'Room is not connected';
/** A connect that a later connect or a disconnect replaced. */
export const CONNECT_SUPERSEDED = 'تم إلغاء الاتصال بالغرفة الصوتية';
export const BAD_MEDIA_URL = 'عنوان خادم الوسائط غير آمن';

/** How long a connect may take before it is given up. */
export const CONNECT_DEADLINE_MS = 10_000;
/**
 * How long the library waits for the media path once the server has answered. Below the deadline
 * (the library's own 15 s is not), so a path that does not open fails with the library's reason.
 */
export const MEDIA_PATH_TIMEOUT_MS = 7_000;
/** The deadline passed before the media server answered. */
export const TEXT_CONNECT_TIMEOUT = 'لم يكتمل الاتصال بالغرفة الصوتية خلال 10 ثوانٍ: خادم الصوت لا يرد.';
/** The deadline passed after the media server answered, while the media path was opening. */
export const TEXT_CONNECT_TIMEOUT_MEDIA = 'ردّ خادم الصوت لكن قناة الصوت معه لم تُفتح خلال 10 ثوانٍ، وقد تكون الشبكة تحجبها.';
export const TEXT_MEDIA_UNREACHABLE = 'تعذر الوصول إلى خادم الصوت، فلم يتم الاتصال بالغرفة الصوتية.';
export const TEXT_MEDIA_PATH_FAILED = 'وصل الطلب إلى خادم الصوت لكن تعذر فتح قناة الصوت معه، وقد تكون الشبكة تحجبها.';
export const TEXT_MEDIA_REFUSED = 'رفض خادم الصوت دخولك إلى الغرفة الصوتية.';
export const TEXT_CONNECT_FAILED = 'تعذر الاتصال بالغرفة الصوتية.';

/** The library's connection failures by their reason, in words the user can act on. */
export function connectFailureText(err: unknown): string {
  const e = err as { name?: unknown; reason?: unknown; message?: unknown } | null;
  const message = typeof e?.message === 'string' ? e.message : '';
  if (message === TEXT_CONNECT_TIMEOUT || message === TEXT_CONNECT_TIMEOUT_MEDIA) return message;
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

function runEach<T>(callbacks: Set<(v: T) => void>, v: T): void {
  for (const cb of [...callbacks]) {
    try {
      cb(v);
    } catch {
      /* one failing listener does not stop the others */
    }
  }
}

/**
 * Why the joined room ended by itself: the connection was lost beyond the library's retries, the
 * server removed this user, or the same account joined the room again elsewhere (another window or
 * device), which the server answers by putting the older one out.
 */
export type DropReason = 'lost' | 'removed' | 'elsewhere';

/** The library's disconnect reason as a drop. */
export function dropReason(reason: unknown, lib: MediaLibrary): DropReason {
  if (reason === lib.removedReason) return 'removed';
  if (reason === lib.duplicateIdentityReason) return 'elsewhere';
  return 'lost';
}

/** Subscribes to one of the room's events; the handler runs only while the room is this connection's. */
export type RoomEventSubscriber = (name: string, fn: (...args: never[]) => void) => void;

export class RoomConnection {
  room: Room | null = null;
  lib: MediaLibrary | null = null;
  /** Run when the joined room ends by itself, with why. */
  private readonly dropCallbacks = new Set<(why: DropReason) => void>();
  /** Run when the joined room starts reconnecting (true) and when it is back (false). */
  private readonly reconnectCallbacks = new Set<(reconnecting: boolean) => void>();

  /** Bumped by every connect, disconnect and call-off; a connect that finds it moved gives up. */
  private generation = 0;
  private pendingRoom: Room | null = null;
  /** Ends the wait of the connect under way at once. */
  private stopWaiting: (() => void) | null = null;
  /** Bumped only by an explicit disconnect, so a join can tell that it was called off. */
  private epoch = 0;
  private audioBlocked = false;

  /** `forgetMedia` drops what the room left on the page and in the lists; it runs first when leaving. */
  constructor(
    private readonly loadLibrary: () => Promise<MediaLibrary>,
    private readonly forgetMedia: () => void,
  ) {}

  onDrop(cb: (why: DropReason) => void): () => void {
    this.dropCallbacks.add(cb);
    return () => this.dropCallbacks.delete(cb);
  }

  onReconnectChange(cb: (reconnecting: boolean) => void): () => void {
    this.reconnectCallbacks.add(cb);
    return () => this.reconnectCallbacks.delete(cb);
  }

  leaveEpoch(): number {
    return this.epoch;
  }

  isConnected(): boolean {
    return !!this.room && !!this.lib && this.room.state === this.lib.connectedState;
  }

  /** Whether the room is the joined one, not one still connecting. */
  isJoined(room: Room): boolean {
    return room === this.room;
  }

  /** True while the engine refuses to play remote audio until the user clicks. */
  isAudioPlaybackBlocked(): boolean {
    return this.audioBlocked;
  }

  async enableAudioPlayback(): Promise<boolean> {
    const room = this.room;
    if (!room) return false;
    await room.startAudio();
    this.audioBlocked = !room.canPlaybackAudio;
    return true;
  }

  /** The engine's playback permission changed for that room. */
  playbackChanged(room: Room): void {
    this.audioBlocked = room.canPlaybackAudio === false;
  }

  /**
   * Leaves any room, then joins this one. `inputDeviceId` is read once the library is loaded;
   * `wire` subscribes to the new room's events before it connects.
   */
  async connect(
    url: string,
    token: string,
    inputDeviceId: () => string,
    wire: (room: Room, lib: MediaLibrary, on: RoomEventSubscriber) => void,
  ): Promise<void> {
    if (!isSecureBase(url)) throw new Error(BAD_MEDIA_URL);
    this.callOff();
    const gen = this.generation;
    await this.leaveRooms();
    if (gen !== this.generation) throw new Error(CONNECT_SUPERSEDED);
    const lib = await this.loadLibrary();
    if (gen !== this.generation) throw new Error(CONNECT_SUPERSEDED);
    this.lib = lib;
    const audioCaptureDefaults: NonNullable<RoomOptions['audioCaptureDefaults']> = {
      echoCancellation: true,
      noiseSuppression: true,
      autoGainControl: true,
    };
    const deviceId = inputDeviceId();
    if (deviceId !== 'default') audioCaptureDefaults.deviceId = deviceId;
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
    const live = () => room === this.room || room === this.pendingRoom;
    wire(room, lib, (name, fn) => {
      (room as unknown as { on(n: string, f: (...a: never[]) => void): void }).on(name, (...args: never[]) => {
        if (live()) fn(...args);
      });
    });
    // Whether the server answered: past that, what the deadline finds unfinished is the media path.
    let answered = false;
    (room as unknown as { on(n: string, f: () => void): void }).on(lib.events.signalConnected, () => (answered = true));
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      const connecting = room.connect(url, token, { peerConnectionTimeout: MEDIA_PATH_TIMEOUT_MS });
      connecting.catch(() => {});
      const deadline = new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error(answered ? TEXT_CONNECT_TIMEOUT_MEDIA : TEXT_CONNECT_TIMEOUT)), CONNECT_DEADLINE_MS);
        this.stopWaiting = () => reject(new Error(CONNECT_SUPERSEDED));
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
      this.stopWaiting = null;
    }
    if (gen !== this.generation || this.pendingRoom !== room) {
      await room.disconnect().catch(() => {});
      throw new Error(CONNECT_SUPERSEDED);
    }
    this.pendingRoom = null;
    this.room = room;
    this.audioBlocked = room.canPlaybackAudio === false;
  }

  /** The joined room ended by itself: the drop callbacks hear it. */
  dropped(why: DropReason): void {
    runEach(this.dropCallbacks, why);
  }

  /** The joined room lost its connection and is trying again, or is back. */
  reconnectChanged(reconnecting: boolean): void {
    runEach(this.reconnectCallbacks, reconnecting);
  }

  /** Leaves the room and calls off a connect that is under way. */
  async disconnect(): Promise<void> {
    this.epoch++;
    this.callOff();
    await this.leaveRooms();
  }

  /** Calls off a connect that is under way at once; the joined room stays. */
  cancelConnect(): void {
    this.callOff();
    const pending = this.pendingRoom;
    this.pendingRoom = null;
    if (pending) void pending.disconnect().catch(() => {});
  }

  private callOff(): void {
    this.generation++;
    const stop = this.stopWaiting;
    this.stopWaiting = null;
    stop?.();
  }

  private async leaveRooms(): Promise<void> {
    this.forgetMedia();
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
