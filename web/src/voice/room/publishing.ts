// What this client sends: the microphone, the camera and the screen, either the engine's own capture
// or a track the page made itself, with the chosen profile and a codec the engine offers.
import type { LocalTrackPublication, Room, Track, VideoCodec } from 'livekit-client';
import { getScreenShareProfile, type ScreenShareProfileId } from '../profiles';
import { CONNECT_SUPERSEDED, NOT_CONNECTED, type RoomConnection } from './connection';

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

export interface StartedShare {
  /** The codec actually used, which differs from the chosen one when the engine lacks it. */
  codec: string;
}

export class Publishing {
  /** The own screen track the page made itself (the shell's capture), with what ends its capture. */
  private ownScreen: { track: unknown; release: () => void } | null = null;

  constructor(private readonly connection: RoomConnection) {}

  isMicrophoneEnabled(): boolean {
    return !!this.connection.room?.localParticipant?.isMicrophoneEnabled;
  }

  /** The microphone on or off in the room as it is now; one that opens after the room was left is stopped. */
  async setMicrophone(on: boolean): Promise<boolean> {
    const room = this.connection.room;
    if (!room) return false;
    await room.localParticipant.setMicrophoneEnabled(on);
    if (room !== this.connection.room) {
      // Left while the microphone was opening: it must not stay live.
      const mic = room.localParticipant.getTrackPublication(this.connection.lib!.sources.microphone as Track.Source)?.track;
      mic?.stop();
      return false;
    }
    return room.localParticipant.isMicrophoneEnabled;
  }

  async startScreenShare(profileId: ScreenShareProfileId, codec: string, withAudio: boolean, element: HTMLVideoElement | null): Promise<StartedShare> {
    const room = this.connection.room;
    if (!room || !this.connection.lib) throw new Error(NOT_CONNECTED);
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
    const room = this.connection.room;
    const lib = this.connection.lib;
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
    if (room !== this.connection.room) {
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

  releaseOwnScreen(): void {
    const own = this.ownScreen;
    this.ownScreen = null;
    if (!own) return;
    try {
      own.release();
    } catch {
      /* the capture is already gone */
    }
  }

  /** The own screen track left the room: a capture the page made for it ends. */
  screenUnpublished(track: unknown): void {
    if (this.ownScreen && track === this.ownScreen.track) this.releaseOwnScreen();
  }

  /** Stops the own share; answers the room it stopped in, or null without one. */
  async stopScreenShare(element: HTMLVideoElement | null): Promise<Room | null> {
    const room = this.connection.room;
    const lib = this.connection.lib;
    if (!room || !lib) {
      this.releaseOwnScreen();
      return null;
    }
    const pub = room.localParticipant.getTrackPublication(lib.sources.screenShare as Track.Source);
    const track = pub?.track;
    if (track && element) track.detach(element);
    if (this.ownScreen) {
      const own = this.ownScreen;
      if (track && track === own.track) await room.localParticipant.unpublishTrack(track as never);
      this.releaseOwnScreen();
    } else {
      await room.localParticipant.setScreenShareEnabled(false);
    }
    return room;
  }

  async setCameraEnabled(on: boolean): Promise<boolean> {
    const room = this.connection.room;
    if (!room) throw new Error(NOT_CONNECTED);
    await room.localParticipant.setCameraEnabled(on);
    return room.localParticipant.isCameraEnabled;
  }

  isCameraEnabled(): boolean {
    return !!this.connection.room?.localParticipant?.isCameraEnabled;
  }
}
