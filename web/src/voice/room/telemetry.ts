// What the call's telemetry is built from: who is in the room and speaking, the screen shares, and
// the own share's sent frame rate and round-trip time; and the callbacks run when any of it changes.
import type { Participant, Track } from 'livekit-client';
import { shownName } from '../../core/ui/safe';
import type { MediaLibrary } from '../medialib';
import { parseSenderStats } from '../stats';
import type { RoomConnection } from './connection';
import type { RemoteAudio } from './remote-audio';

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

/** The name the room gives a participant (from their token), bounded as every shown name is. */
function nameOf(p: Participant): string {
  return shownName(p.name || p.identity);
}

/**
 * A participant's screen share: the video published under the screen-share source, while it is not
 * muted. Audio that a peer publishes under that source is no picture: it plays as that person's
 * audio, at their volume, and is never shown or listed as a stream.
 */
export function screenShareOf(p: Participant, lib: MediaLibrary): { track: Track | undefined } | null {
  const pub = p.getTrackPublication(lib.sources.screenShare as Track.Source);
  if (!pub || pub.isMuted) return null;
  const kind = pub.track?.kind ?? pub.kind;
  return kind === lib.kinds.video ? { track: pub.track } : null;
}

export class RoomTelemetry {
  speakingIdentities = new Set<string>();
  readonly participantChangeCallbacks = new Set<() => void>();

  constructor(
    private readonly connection: RoomConnection,
    private readonly audio: RemoteAudio,
  ) {}

  onParticipantChange(cb: () => void): () => void {
    this.participantChangeCallbacks.add(cb);
    return () => this.participantChangeCallbacks.delete(cb);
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

  private sharing(p: Participant): boolean {
    const lib = this.connection.lib;
    return !!lib && screenShareOf(p, lib) !== null;
  }

  getRoomParticipants(): RoomParticipant[] {
    const room = this.connection.room;
    if (!room || !this.connection.isConnected()) return [];
    const local = room.localParticipant;
    const out: RoomParticipant[] = [
      {
        identity: local.identity,
        displayName: nameOf(local),
        isSpeaking: local.isSpeaking || this.speakingIdentities.has(local.identity),
        isMuted: !local.isMicrophoneEnabled,
        isLocal: true,
        volume: 100,
        hasScreenShare: this.sharing(local),
      },
    ];
    for (const p of room.remoteParticipants.values()) {
      out.push({
        identity: p.identity,
        displayName: nameOf(p),
        isSpeaking: p.isSpeaking || this.speakingIdentities.has(p.identity),
        isMuted: !p.isMicrophoneEnabled,
        isLocal: false,
        volume: this.audio.getVolume(p.identity),
        hasScreenShare: this.sharing(p),
      });
    }
    return out;
  }

  getActiveScreenShares(): ActiveStream[] {
    const room = this.connection.room;
    if (!room || !this.connection.isConnected()) return [];
    const out: ActiveStream[] = [];
    const local = room.localParticipant;
    const stream = (p: Participant, isLocal: boolean): ActiveStream => ({
      id: `${p.identity}:screen`,
      identity: p.identity,
      displayName: nameOf(p),
      isLocal,
    });
    if (this.sharing(local)) out.push(stream(local, true));
    for (const p of room.remoteParticipants.values()) if (this.sharing(p)) out.push(stream(p, false));
    return out;
  }

  async collect(): Promise<StreamTelemetry> {
    const room = this.connection.room;
    const lib = this.connection.lib;
    const connected = this.connection.isConnected();
    const t: StreamTelemetry = {
      connected,
      micEnabled: !!room?.localParticipant?.isMicrophoneEnabled,
      deafened: this.audio.deafened,
      screenShareActive: !!room?.localParticipant && this.sharing(room.localParticipant),
      actualFps: 0,
      rttMs: 0,
      participants: this.getRoomParticipants(),
      activeStreams: this.getActiveScreenShares(),
    };
    if (!room || !connected || !lib) return t;
    const track = screenShareOf(room.localParticipant, lib)?.track;
    if (!track) return t;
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
}
