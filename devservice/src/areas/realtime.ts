import type { ActivityPayload, Received } from '../../../shared/frames.ts';
import { topic } from '../hub.ts';
import type { Area } from '../area.ts';
import type { ActiveGame } from '../store.ts';

/** The socket ticket, presence, topics and game activity (typing lives with chat). */
export const realtime: Area = {
  name: 'realtime',
  install(svc) {
    const { hub } = svc;

    svc.router.add({
      method: 'POST',
      path: '/api/v1/ws/ticket',
      auth: true,
      handler: ({ user }) => ({ ticket: svc.store.issueTicket(user!.id) }),
    });

    hub.onUserSocketOpened((conn) => {
      hub.broadcast('server.presence_updated', { userId: conn.userId, online: true }, hub.peers(conn.userId));
    });
    hub.onUserSocketClosed((conn) => {
      hub.broadcast('server.presence_updated', { userId: conn.userId, online: false }, hub.peers(conn.userId));
    });

    // A deleted account's sockets close; a deleted server or channel has no followers.
    svc.events.on('user.deleted', ({ userId }) => {
      hub.close(1000, 'Account deleted', { userIds: [userId] });
    });
    svc.events.on('server.deleted', ({ serverId }) => hub.dropTopic(topic('server', serverId)));
    svc.events.on('channel.deleted', ({ channelId }) => hub.dropTopic(topic('channel', channelId)));

    hub.onClientFrame('client.update_activity', (conn, payload) => {
      const user = svc.store.users.get(conn.userId);
      if (!user) return;
      user.activity = readActivity(payload);
      hub.broadcast('server.user_activity_updated', { userId: user.id, activity: user.activity ?? {} }, hub.peers(user.id));
    });
  },
};

function readActivity(p: Received<ActivityPayload>): ActiveGame | null {
  const name = typeof p.name === 'string' ? p.name.trim().slice(0, 128) : '';
  if (!name) return null;
  const text = (v: unknown) => (typeof v === 'string' ? v.slice(0, 256) : '');
  const started = typeof p.startedAtEpochSec === 'number' && Number.isFinite(p.startedAtEpochSec) ? p.startedAtEpochSec : Math.floor(Date.now() / 1000);
  return { name, details: text(p.details), executable: text(p.executable), startedAtEpochSec: started };
}
