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
export const TEXT_CONNECT_TIMEOUT = 'لم يكتمل الاتصال بالغرفة الصوتية خلال 10 ثوانٍ: خادم الصوت لا يرد.';
export const TEXT_MEDIA_UNREACHABLE = 'تعذر الوصول إلى خادم الصوت، فلم يتم الاتصال بالغرفة الصوتية.';
export const TEXT_MEDIA_PATH_FAILED = 'وصل الطلب إلى خادم الصوت لكن تعذر فتح قناة الصوت معه، وقد تكون الشبكة تحجبها.';
export const TEXT_MEDIA_REFUSED = 'رفض خادم الصوت دخولك إلى الغرفة الصوتية.';
export const TEXT_CONNECT_FAILED = 'تعذر الاتصال بالغرفة الصوتية.';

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

/** Subscribes to one of the room's events; the handler runs only while the room is this connection's. */
export type RoomEventSubscriber = (name: string, fn: (...args: never[]) => void) => void;

export class RoomConnection {
  room: Room | null = null;
  lib: MediaLibrary | null = null;
  /** Run when the joined room ends by itself (the network, the server or a removal); true for a removal. */
  private readonly dropCallbacks = new Set<(removed: boolean) => void>();

  /** Bumped by every connect and disconnect; a connect that finds it moved gives up. */
  private generation = 0;
  private pendingRoom: Room | null = null;
  /** Bumped only by an explicit disconnect, so a join can tell that it was called off. */
  private epoch = 0;
  private audioBlocked = false;

  /** `forgetMedia` drops what the room left on the page and in the lists; it runs first when leaving. */
  constructor(
    private readonly loadLibrary: () => Promise<MediaLibrary>,
    private readonly forgetMedia: () => void,
  ) {}

  onDrop(cb: (removed: boolean) => void): () => void {
    this.dropCallbacks.add(cb);
    return () => this.dropCallbacks.delete(cb);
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

  /** The joined room ended by itself: the drop callbacks hear it. */
  dropped(removed: boolean): void {
    for (const cb of [...this.dropCallbacks]) {
      try {
        cb(removed);
      } catch {
        /* one failing listener does not stop the others */
      }
    }
  }

  /** Leaves the room and calls off a connect that is under way. */
  async disconnect(): Promise<void> {
    this.epoch++;
    await this.teardown();
  }

  private async teardown(): Promise<void> {
    this.generation++;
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
