// The screen share shown on the stage: the stage's video element, whose share it shows, and the
// shares attached to it as they come and go (camera video is never shown).
import type { LocalTrackPublication, RemoteParticipant, RemoteTrack, RemoteTrackPublication, Track } from 'livekit-client';
import type { MediaLibrary } from '../medialib';
import type { RoomConnection } from './connection';
import type { RemoteAudio } from './remote-audio';
import { screenShareOf, type RoomTelemetry } from './telemetry';

function playQuietly(el: HTMLMediaElement): void {
  try {
    const played = el.play();
    if (played && typeof played.catch === 'function') played.catch(() => {});
  } catch {
    /* refused playback is ignored */
  }
}

export class WatchedShare {
  activeVideoElement: HTMLVideoElement | null = null;
  currentWatchedIdentity: string | null = null;

  constructor(
    private readonly connection: RoomConnection,
    private readonly audio: RemoteAudio,
    private readonly telemetry: RoomTelemetry,
  ) {}

  /** The stage's element, else the one the room was joined with. */
  private videoElement(fallback: HTMLVideoElement | null): HTMLVideoElement | null {
    return this.activeVideoElement ?? fallback;
  }

  setActiveVideoElement(element: HTMLVideoElement | null): void {
    this.activeVideoElement = element;
    const room = this.connection.room;
    if (!element || !room) return;
    if (this.currentWatchedIdentity) this.attachScreenShareByIdentity(this.currentWatchedIdentity, element);
    else if (room.localParticipant.isScreenShareEnabled) this.attachScreenShareByIdentity(room.localParticipant.identity, element);
    else this.attachFirstAvailableScreenShare(element);
  }

  attachFirstAvailableScreenShare(element: HTMLVideoElement | null): boolean {
    const el = element ?? this.activeVideoElement;
    if (!this.connection.room || !el) return false;
    const first = this.telemetry.getActiveScreenShares()[0];
    return first ? this.attachScreenShareByIdentity(first.identity, el) : false;
  }

  attachScreenShareByIdentity(x: string, element: HTMLVideoElement | null): boolean {
    const el = element ?? this.activeVideoElement;
    const room = this.connection.room;
    const lib = this.connection.lib;
    if (!room || !lib || !el) return false;
    this.currentWatchedIdentity = x;
    const local = room.localParticipant;
    const remotes = [...room.remoteParticipants.values()];
    // Whatever any share put on the element comes off first (audio under the share's source included).
    const source = lib.sources.screenShare as Track.Source;
    for (const p of [local, ...remotes]) p.getTrackPublication(source)?.track?.detach(el);
    if (x === local.identity || (x === local.name && !remotes.some((p) => p.identity === x))) {
      const track = screenShareOf(local, lib)?.track;
      if (!track) return false;
      el.muted = true;
      track.attach(el);
      playQuietly(el);
      return true;
    }
    // An exact identity wins over a display name that happens to be the same text.
    const p = remotes.find((r) => r.identity === x) ?? remotes.find((r) => r.name === x);
    const track = p ? screenShareOf(p, lib)?.track : undefined;
    if (!track) return false;
    el.muted = this.audio.deafened;
    track.attach(el);
    playQuietly(el);
    return true;
  }

  /** The own screen share went up: the stage shows it, silent. */
  localPublished(lib: MediaLibrary, pub: LocalTrackPublication, given: HTMLVideoElement | null): void {
    const el = this.videoElement(given);
    if (pub?.source !== lib.sources.screenShare || !pub.track || !el) return;
    el.muted = true;
    pub.track.attach(el);
    playQuietly(el);
  }

  localUnpublished(track: Track, given: HTMLVideoElement | null): void {
    const el = this.videoElement(given);
    if (el) track.detach(el);
  }

  /** Another's screen share arrived: shown unless another one is watched. */
  remoteVideoSubscribed(lib: MediaLibrary, track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant, given: HTMLVideoElement | null): void {
    if (track.kind !== lib.kinds.video || pub.source !== lib.sources.screenShare) return;
    const watched = this.currentWatchedIdentity;
    if (watched !== null && watched !== p.identity && watched !== p.name) return;
    this.currentWatchedIdentity = p.identity;
    const el = this.videoElement(given);
    if (!el) return;
    el.muted = this.audio.deafened;
    track.attach(el);
    playQuietly(el);
  }

  remoteVideoUnsubscribed(lib: MediaLibrary, track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant, given: HTMLVideoElement | null): void {
    if (track.kind !== lib.kinds.video) return;
    const el = this.videoElement(given);
    if (el) track.detach(el);
    // Only the screen share is ever watched; a camera going away leaves it alone.
    if (pub.source === lib.sources.screenShare && p.identity === this.currentWatchedIdentity) this.currentWatchedIdentity = null;
  }
}
