import { readFileSync } from 'node:fs';
import { RawReply } from '../router.ts';
import { defineArea } from '../area.ts';
import type { Service } from '../service.ts';
import { communityOf } from './community.ts';
import { voice } from './voice.ts';

const MAX_LINK = 512;
/** The stand-in for the video platform's player script, for tests on loopback. */
export const FAKE_PLAYER_PATH = '/__fake/player-api.js';
const fakePlayer = () => readFileSync(new URL('../../../shared/testing/fake-player-api.js', import.meta.url));

interface StoredCinema {
  serverId: string;
  channelId: string;
  videoUrl: string;
  currentTime: number;
  isPlaying: boolean;
  duration: number;
  /** When this position was true, in ms since the epoch. */
  sentAt: number;
  hostName: string;
  hostId: string;
}

const finite = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : 0);

/** Watch-together: the shared video of each voice channel, relayed to the others in its call. */
export const cinema = defineArea({
  name: 'cinema',
  createState: () => new Map<string, StoredCinema>(),
  install(svc: Service) {
    const states = () => svc.state(cinema);

    /** The position now, for someone who comes in later. */
    const current = (s: StoredCinema) => {
      const now = Date.now();
      const { serverId: _s, ...rest } = s;
      return { ...rest, currentTime: s.isPlaying ? s.currentTime + (now - s.sentAt) / 1000 : s.currentTime, sentAt: now };
    };

    const voiceChannelFor = (channelId: unknown, userId: string) => {
      if (typeof channelId !== 'string') return null;
      const c = communityOf(svc);
      const channel = c.channels.get(channelId);
      if (!channel || channel.kind !== 'voice' || !c.membership(channel.serverId, userId)) return null;
      return channel;
    };

    const inCall = (channelId: string) => [...svc.state(voice).values()].filter((v) => v.channelId === channelId).map((v) => v.userId);

    svc.hub.onClientFrame('client.sync_cinema', (conn, p) => {
      const user = svc.store.users.get(conn.userId);
      if (!user) return;
      const channel = voiceChannelFor(p.channelId, user.id);
      // Only someone in the channel's call changes what it watches.
      if (!channel || svc.state(voice).get(user.id)?.channelId !== channel.id) return;
      const videoUrl = typeof p.videoUrl === 'string' ? p.videoUrl : '';
      if (videoUrl.length > MAX_LINK) return;
      const state: StoredCinema = {
        serverId: channel.serverId,
        channelId: channel.id,
        videoUrl,
        currentTime: finite(p.currentTime),
        isPlaying: p.isPlaying === true,
        duration: finite(p.duration),
        sentAt: Date.now(),
        hostName: user.displayName || user.username,
        hostId: user.id,
      };
      if (videoUrl.trim() === '') states().delete(channel.id);
      else states().set(channel.id, state);
      const { serverId: _s, ...frame } = state;
      svc.hub.broadcast('server.cinema_synced', frame, { userIds: inCall(channel.id), exceptUserId: user.id });
    });

    svc.hub.onClientFrame('client.request_cinema_state', (conn, p) => {
      const channel = voiceChannelFor(p.channelId, conn.userId);
      if (!channel) return;
      const s = states().get(channel.id);
      svc.hub.send(conn, 'server.cinema_synced', s ? current(s) : { channelId: channel.id, videoUrl: '', currentTime: 0, isPlaying: false, duration: 0 });
    });

    svc.hub.provideReady('cinemaStates', (userId) => {
      const mine = new Set(communityOf(svc).serverIdsOf(userId));
      return [...states().values()].filter((s) => mine.has(s.serverId)).map(current);
    });

    svc.router.add({
      method: 'GET',
      path: FAKE_PLAYER_PATH,
      handler: () => new RawReply(200, { 'Content-Type': 'text/javascript; charset=utf-8', 'Cache-Control': 'no-store' }, fakePlayer()),
    });

    svc.events.on('channel.deleted', ({ channelId }) => void states().delete(channelId));
    svc.events.on('server.deleted', ({ serverId }) => {
      for (const s of [...states().values()]) if (s.serverId === serverId) states().delete(s.channelId);
    });
  },
});
