// The others' audio: one element per remote audio track, played at each user's volume, all of it
// silenced while deafened (which also closes the own microphone and remembers it).
import type { RemoteParticipant, RemoteTrack, RemoteTrackPublication, Track, TrackPublication } from 'livekit-client';
import type { RoomConnection } from './connection';

/** One remote audio track's element, with the identity it belongs to. */
export interface RemoteAudioElement {
  identity: string;
  element: HTMLMediaElement;
  track: RemoteTrack;
}

export function volumeGain(percent: number, deafened: boolean): number {
  return deafened ? 0 : Math.min(1, percent / 100);
}

function clampVolume(v: number): number {
  if (!Number.isFinite(v)) return 100;
  return Math.max(0, Math.min(200, Math.round(v)));
}

/** Sends an element to an output where the engine lets it choose (the default needs no choosing). */
function routeOutput(el: HTMLMediaElement, deviceId: string): Promise<void> {
  const sink = (el as HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> }).setSinkId;
  const current = (el as HTMLMediaElement & { sinkId?: string }).sinkId ?? '';
  if (typeof sink !== 'function' || current === deviceId || (deviceId === 'default' && current === '')) return Promise.resolve();
  return sink.call(el, deviceId);
}

export class RemoteAudio {
  readonly elements = new Map<string, RemoteAudioElement>();
  readonly userVolumes = new Map<string, number>();
  deafened = false;
  micStateBeforeDeafen = true;

  /** `outputDeviceId` is the chosen speaker, read as each track arrives. */
  constructor(
    private readonly connection: RoomConnection,
    private readonly outputDeviceId: () => string,
  ) {}

  getVolume(identity: string): number {
    return this.userVolumes.get(identity) ?? 100;
  }

  setVolume(identity: string, percent: number): void {
    const v = clampVolume(percent);
    this.userVolumes.set(identity, v);
    for (const entry of this.elements.values()) {
      if (entry.identity !== identity) continue;
      entry.element.volume = volumeGain(v, this.deafened);
      entry.element.muted = this.deafened || v === 0;
    }
    this.applyLibraryVolume(identity);
  }

  /** Hands the library the gain for that identity's participants (never above 1). */
  private applyLibraryVolume(identity: string): void {
    const room = this.connection.room;
    const lib = this.connection.lib;
    if (!room || !lib) return;
    const gain = volumeGain(this.getVolume(identity), this.deafened);
    for (const p of room.remoteParticipants.values()) {
      if (p.identity !== identity) continue;
      p.setVolume(gain, lib.sources.microphone as Track.Source.Microphone);
      p.setVolume(gain, lib.sources.screenShareAudio as Track.Source.ScreenShareAudio);
    }
  }

  async setDeafened(on: boolean): Promise<boolean> {
    const wasDeafened = this.deafened;
    this.deafened = on;
    for (const entry of this.elements.values()) {
      const v = this.getVolume(entry.identity);
      entry.element.muted = on || v === 0;
      entry.element.volume = volumeGain(v, on);
    }
    const room = this.connection.room;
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

  /** A remote audio track arrived: it plays through an element of its own on the page. */
  subscribed(track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant): void {
    const el = track.attach();
    const v = this.getVolume(p.identity);
    el.muted = this.deafened || v === 0;
    el.volume = volumeGain(v, this.deafened);
    // A chosen speaker that went away is the device watch's to tell; the track plays on the default one meanwhile.
    routeOutput(el, this.outputDeviceId()).catch((e: unknown) => console.warn('Routing a remote track to the chosen speaker failed:', e));
    this.elements.set(this.key(p.identity, track, pub), { identity: p.identity, element: el, track });
    document.body.appendChild(el);
  }

  unsubscribed(track: RemoteTrack, pub: RemoteTrackPublication, p: RemoteParticipant): void {
    const key = this.key(p.identity, track, pub);
    const entry = this.elements.get(key);
    if (entry) {
      track.detach(entry.element);
      entry.element.remove();
      this.elements.delete(key);
    } else {
      for (const el of track.detach()) el.remove();
    }
  }

  /** Every element to an output, one after another; the first refusal ends it. */
  async routeAll(deviceId: string): Promise<void> {
    for (const { element } of [...this.elements.values()]) await routeOutput(element, deviceId);
  }

  removeAll(): void {
    for (const { element } of this.elements.values()) element.remove();
    this.elements.clear();
  }

  private key(identity: string, track: Track, pub: TrackPublication): string {
    return `${identity}:${track.sid || pub.trackSid}`;
  }
}
