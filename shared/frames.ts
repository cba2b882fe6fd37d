// Socket frames by type, with their payloads. Each area keeps its frames in its own block.
import type { ActiveGame, Channel, CinemaState, Member, Message, User, VoiceState } from './records.ts';

/** Every frame on the socket: `{type, payload, ts}`; types start "server." or "client.". */
export interface Frame<T extends string = string, P = Record<string, unknown>> {
  type: T;
  payload: P;
  ts?: string;
}

/** The socket closes with this code when the client is below the minimum version. */
export const CLOSE_UPGRADE_REQUIRED = 4426;
/** The socket closes with this code when its ticket or token is not valid. */
export const CLOSE_UNAUTHORIZED = 4401;

/** The first frame after authentication: each area adds its own fields. */
export interface ReadyPayload {
  voiceStates?: VoiceState[];
  cinemaStates?: CinemaState[];
}

/** An activity as reported by the client; an empty name clears it. */
export interface ActivityPayload {
  name: string;
  details?: string;
  executable?: string;
  startedAtEpochSec?: number;
}

/** Frames the service sends. */
export interface ServerFrames {
  // core: session, presence, profile, releases
  'server.ready': ReadyPayload;
  'server.presence_updated': { userId: string; online: boolean };
  'server.user_profile_updated': { user: User };
  'server.user_activity_updated': { userId: string; activity: ActiveGame | Record<string, never> };
  'server.new_release_available': Record<string, unknown>;
  'server.typing_indicator': { channelId: string; userId: string; displayName: string };

  // community: servers, channels, friends
  'server.channel_created': { serverId: string; channel: Channel };
  'server.channel_deleted': { channelId: string; serverId?: string };
  'server.member_joined': { serverId: string; member: Member };
  'server.member_removed': { serverId: string; userId: string };
  /** To its members: the server is gone with everything in it. */
  'server.server_deleted': { serverId: string };
  'server.friend_request_received': Record<string, unknown>;
  'server.friend_request_accepted': Record<string, unknown>;

  // chat: channel and direct messages
  'server.message_created': { message: Message };
  'server.message_updated': { message: Message };
  'server.message_deleted': { messageId: string; channelId?: string };
  'server.message_reaction_updated': { messageId: string; reactions: Record<string, string[]> };
  'server.dm_message_created': { threadId: string; message: Message };

  // voice: participants and the shared video
  'server.voice_participant_updated': { state: VoiceState };
  'server.cinema_synced': CinemaState;
}

/** Frames the client sends. */
export interface ClientFrames {
  // core
  'client.auth': { token: string };
  'client.update_activity': ActivityPayload;
  'client.typing_start': { channelId: string };

  // community
  'client.subscribe_server': { serverId: string };

  // voice: the shared video
  'client.sync_cinema': { channelId: string; videoUrl: string; currentTime: number; isPlaying: boolean; duration: number };
  'client.request_cinema_state': { channelId: string };
}

export type ServerFrameType = keyof ServerFrames;
export type ClientFrameType = keyof ClientFrames;

/**
 * A payload as it arrives: every field may be missing or of any type until checked.
 * Handlers of received frames take this and check what they read.
 */
export type Received<P> = { readonly [K in keyof P]?: unknown } & Readonly<Record<string, unknown>>;
