import { AccessToken, RoomServiceClient } from 'livekit-server-sdk';
import { forbidden, notFound } from '../errors.ts';
import { defineArea } from '../area.ts';
import type { Service } from '../service.ts';
import { communityOf } from './community.ts';
import { readMediaSettings, type MediaSettings } from '../media.ts';

export interface VoiceStateRecord {
  serverId: string;
  channelId: string;
  userId: string;
  username: string;
  displayName: string;
  avatarColor: string;
  muted: boolean;
  deafened: boolean;
  speaking: boolean;
}

/**
 * A media-room token only has to last until the join: the media server hands a joined participant
 * tokens of its own from then on. A short life keeps one from opening the room to someone who has
 * since lost the right to enter it; the client asks for a new one at every join.
 */
export const TOKEN_TTL_SECONDS = 120;

/** Media-room tokens and who is in which voice channel. */
export const voice = defineArea({
  name: 'voice',
  createState: () => new Map<string, VoiceStateRecord>(),
  install(svc: Service) {
    const states = () => svc.state(voice);
    let media: MediaSettings | null = null;
    const settings = () => (media ??= readMediaSettings());
    let rooms: RoomServiceClient | null = null;
    const roomService = () => {
      const m = settings();
      return (rooms ??= new RoomServiceClient(m.url, m.apiKey, m.apiSecret));
    };

    /** Ends the user's media sessions in the server's voice rooms (each room is named by its channel). */
    const removeFromRooms = async (channelIds: string[], userId: string) => {
      await Promise.all(
        channelIds.map((room) =>
          roomService()
            .removeParticipant(room, userId)
            .catch((e: { code?: string; message?: string }) => {
              // Not in that room (or the room is not open): nothing to end.
              if (e?.code !== 'not_found') console.warn(`media room ${room}: could not remove ${userId}: ${e?.message ?? e}`);
            }),
        ),
      );
    };

    /** The voice channel, when the user is a member of its server. */
    const voiceChannelFor = (channelId: string, userId: string) => {
      const c = communityOf(svc);
      const channel = c.channels.get(channelId);
      if (!channel || channel.kind !== 'voice' || !c.membership(channel.serverId, userId)) return null;
      return channel;
    };

    const announce = (serverId: string, state: Partial<VoiceStateRecord> & { userId: string }) => {
      const members = communityOf(svc).members.get(serverId);
      if (!members) return;
      svc.hub.broadcast('server.voice_participant_updated', { state }, { userIds: members.keys() });
    };

    const leave = (userId: string) => {
      const old = states().get(userId);
      if (!old) return;
      states().delete(userId);
      announce(old.serverId, { ...old, channelId: null as never });
    };

    svc.router.add({
      method: 'POST',
      path: '/api/v1/channels/:channelId/rtc-token',
      auth: true,
      handler: async ({ user, params }) => {
        const u = user!;
        const c = communityOf(svc);
        const channel = c.channels.get(params.channelId);
        if (!channel || !c.membership(channel.serverId, u.id)) throw notFound('القناة غير موجودة.');
        if (channel.kind !== 'voice') throw forbidden('not_voice_channel', 'هذه القناة ليست غرفة صوتية.');
        const m = settings();
        const at = new AccessToken(m.apiKey, m.apiSecret, {
          identity: u.id,
          name: u.displayName || u.username,
          ttl: TOKEN_TTL_SECONDS,
        });
        at.addGrant({ roomJoin: true, room: channel.id, canPublish: true, canSubscribe: true, canPublishData: true });
        return { livekitUrl: m.url, token: await at.toJwt(), canSpeak: true };
      },
    });

    svc.router.add({
      method: 'GET',
      path: '/api/v1/servers/:serverId/voice-states',
      auth: true,
      handler: ({ user, params }) => {
        if (!communityOf(svc).membership(params.serverId, user!.id)) throw notFound('الخادم غير موجود.');
        return [...states().values()].filter((s) => s.serverId === params.serverId);
      },
    });

    svc.hub.onClientFrame('client.voice_state', (conn, p) => {
      const user = svc.store.users.get(conn.userId);
      if (!user) return;
      const channelId = typeof p.channelId === 'string' ? p.channelId.trim() : '';
      if (!channelId) {
        leave(user.id);
        return;
      }
      // A channel the user may not enter is ignored rather than shown to others.
      const channel = voiceChannelFor(channelId, user.id);
      if (!channel) return;
      const old = states().get(user.id);
      if (old && old.serverId !== channel.serverId) leave(user.id);
      const state: VoiceStateRecord = {
        serverId: channel.serverId,
        channelId: channel.id,
        userId: user.id,
        username: user.username,
        displayName: user.displayName,
        avatarColor: user.avatarColor,
        muted: p.muted === true,
        deafened: p.deafened === true,
        speaking: false,
      };
      states().set(user.id, state);
      announce(channel.serverId, state);
    });

    svc.hub.onUserSocketClosed((conn) => leave(conn.userId));

    svc.hub.provideReady('voiceStates', (userId) => {
      const mine = new Set(communityOf(svc).serverIdsOf(userId));
      return [...states().values()].filter((s) => mine.has(s.serverId));
    });

    // A channel, server or account that goes takes its voice states with it.
    svc.events.on('channel.deleted', ({ channelId }) => {
      for (const s of [...states().values()]) if (s.channelId === channelId) leave(s.userId);
    });
    svc.events.on('server.deleted', ({ serverId }) => {
      for (const s of [...states().values()]) if (s.serverId === serverId) states().delete(s.userId);
    });
    svc.events.on('user.deleted', ({ userId }) => leave(userId));
    // A member kicked or banned leaves the call: everyone stops seeing them there, and their media
    // session in the server's voice rooms ends.
    svc.events.on('member.removed', ({ serverId, userId }) => {
      if (states().get(userId)?.serverId === serverId) leave(userId);
      const rooms = communityOf(svc)
        .channelsOf(serverId)
        .filter((c) => c.kind === 'voice')
        .map((c) => c.id);
      void removeFromRooms(rooms, userId);
    });

    svc.controlRouter.add({
      method: 'GET',
      path: '/voice-states',
      handler: () => [...states().values()],
    });
  },
});
