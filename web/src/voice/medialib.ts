// The one place that reads the media library's classes and constants. The
// library is loaded on the first call so the sign-in screen never pays for it.
import type { Room, RoomOptions } from 'livekit-client';

/** What the room controller needs of the library; the unit tests hand in a fake. */
export interface MediaLibrary {
  createRoom(options: RoomOptions): Room;
  events: {
    activeSpeakersChanged: string;
    participantConnected: string;
    participantDisconnected: string;
    trackMuted: string;
    trackUnmuted: string;
    localTrackPublished: string;
    localTrackUnpublished: string;
    trackSubscribed: string;
    trackUnsubscribed: string;
    disconnected: string;
    audioPlaybackChanged: string;
    /** The server answered the join (the media path is still to open). */
    signalConnected: string;
    reconnecting: string;
    signalReconnecting: string;
    reconnected: string;
  };
  sources: { microphone: string; camera: string; screenShare: string; screenShareAudio: string };
  kinds: { audio: string; video: string };
  connectedState: string;
  /** The disconnect reason of a participant removed by the server. */
  removedReason: number;
  /** The disconnect reason of a participant whose identity joined again elsewhere (another window or device). */
  duplicateIdentityReason: number;
  /** The high-quality music preset (96 kbit/s). */
  musicHighQuality: { maxBitrate: number; priority?: string };
}

let loading: Promise<MediaLibrary> | null = null;

export function loadMediaLibrary(): Promise<MediaLibrary> {
  loading ??= import('livekit-client').then((lk): MediaLibrary => ({
    createRoom: (options) => new lk.Room(options),
    events: {
      activeSpeakersChanged: lk.RoomEvent.ActiveSpeakersChanged,
      participantConnected: lk.RoomEvent.ParticipantConnected,
      participantDisconnected: lk.RoomEvent.ParticipantDisconnected,
      trackMuted: lk.RoomEvent.TrackMuted,
      trackUnmuted: lk.RoomEvent.TrackUnmuted,
      localTrackPublished: lk.RoomEvent.LocalTrackPublished,
      localTrackUnpublished: lk.RoomEvent.LocalTrackUnpublished,
      trackSubscribed: lk.RoomEvent.TrackSubscribed,
      trackUnsubscribed: lk.RoomEvent.TrackUnsubscribed,
      disconnected: lk.RoomEvent.Disconnected,
      audioPlaybackChanged: lk.RoomEvent.AudioPlaybackStatusChanged,
      signalConnected: lk.RoomEvent.SignalConnected,
      reconnecting: lk.RoomEvent.Reconnecting,
      signalReconnecting: lk.RoomEvent.SignalReconnecting,
      reconnected: lk.RoomEvent.Reconnected,
    },
    sources: {
      microphone: lk.Track.Source.Microphone,
      camera: lk.Track.Source.Camera,
      screenShare: lk.Track.Source.ScreenShare,
      screenShareAudio: lk.Track.Source.ScreenShareAudio,
    },
    kinds: { audio: lk.Track.Kind.Audio, video: lk.Track.Kind.Video },
    connectedState: lk.ConnectionState.Connected,
    removedReason: lk.DisconnectReason.PARTICIPANT_REMOVED,
    duplicateIdentityReason: lk.DisconnectReason.DUPLICATE_IDENTITY,
    musicHighQuality: lk.AudioPresets.musicHighQuality,
  }));
  loading.catch(() => {
    loading = null;
  });
  return loading;
}
