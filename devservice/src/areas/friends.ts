import { randomUUID } from 'node:crypto';
import { badRequest, conflict, notFound } from '../errors.ts';
import type { ServerType } from '../hub.ts';
import { noContent, reply, type Context } from '../router.ts';
import { defineArea } from '../area.ts';
import type { Service } from '../service.ts';
import { publicUser, type UserRecord } from '../store.ts';
import { object, requiredString } from '../validate.ts';

interface RequestRecord {
  id: string;
  senderId: string;
  receiverId: string;
  createdAt: string;
}

interface ThreadRecord {
  id: string;
  /** The two users, in the order the thread was opened. */
  userIds: [string, string];
  createdAt: string;
  lastMessageAt: string;
}

export const TEXT_NO_USER = 'المستخدم غير موجود.';

const pair = (a: string, b: string) => (a < b ? `${a}|${b}` : `${b}|${a}`);

/** Friendships, friend requests and direct-message threads. */
export class Social {
  readonly requests = new Map<string, RequestRecord>();
  readonly friendships = new Set<string>();
  readonly threads = new Map<string, ThreadRecord>();

  constructor(private readonly svc: Service) {}

  reset(): void {
    this.requests.clear();
    this.friendships.clear();
    this.threads.clear();
  }

  areFriends(a: string, b: string): boolean {
    return this.friendships.has(pair(a, b));
  }

  friendIdsOf(userId: string): string[] {
    const out: string[] = [];
    for (const key of this.friendships) {
      const [a, b] = key.split('|');
      if (a === userId) out.push(b);
      else if (b === userId) out.push(a);
    }
    return out;
  }

  pendingBetween(senderId: string, receiverId: string): RequestRecord | undefined {
    for (const r of this.requests.values()) if (r.senderId === senderId && r.receiverId === receiverId) return r;
    return undefined;
  }

  befriend(a: string, b: string): void {
    this.friendships.add(pair(a, b));
    for (const [id, r] of this.requests) {
      if ((r.senderId === a && r.receiverId === b) || (r.senderId === b && r.receiverId === a)) this.requests.delete(id);
    }
  }

  requestView(r: RequestRecord) {
    const sender = this.svc.store.users.get(r.senderId);
    const receiver = this.svc.store.users.get(r.receiverId);
    if (!sender || !receiver) return null;
    return { id: r.id, sender: publicUser(sender), receiver: publicUser(receiver), createdAt: r.createdAt };
  }

  threadView(t: ThreadRecord, viewerId: string) {
    const peerId = t.userIds[0] === viewerId ? t.userIds[1] : t.userIds[0];
    const peer = this.svc.store.users.get(peerId);
    if (!peer) return null;
    return {
      id: t.id,
      peerId: peer.id,
      peerUsername: peer.username,
      peerDisplayName: peer.displayName,
      peerAvatarColor: peer.avatarColor,
      lastMessageAt: t.lastMessageAt,
    };
  }

  threadBetween(a: string, b: string): ThreadRecord | undefined {
    for (const t of this.threads.values()) if (pair(...t.userIds) === pair(a, b)) return t;
    return undefined;
  }

  deleteUser(userId: string): void {
    for (const [id, r] of this.requests) if (r.senderId === userId || r.receiverId === userId) this.requests.delete(id);
    for (const key of [...this.friendships]) if (key.split('|').includes(userId)) this.friendships.delete(key);
  }
}

export function socialOf(svc: Service): Social {
  return svc.state(friends);
}

function target(svc: Service, f: Record<string, unknown>, key: string): UserRecord {
  const username = requiredString(f, key, 64).trim().replace(/^@+/, '');
  const user = username ? svc.store.userByName(username) : undefined;
  if (!user) throw notFound(TEXT_NO_USER);
  return user;
}

export const friends = defineArea({
  name: 'friends',
  // Made once and emptied by reset(), so the handlers below may hold it.
  createState: (svc) => new Social(svc),
  install(svc) {
    const s = socialOf(svc);
    svc.events.on('user.deleted', ({ userId }) => s.deleteUser(userId));
    const me = (ctx: Context) => ctx.user!;
    const tell = (userId: string, type: ServerType, payload: unknown) => svc.hub.broadcast(type, payload, { userIds: [userId] });
    // Friends hear about each other.
    svc.hub.addPeerRule((subjectId, conn) => s.areFriends(subjectId, conn.userId));

    svc.router.add(
      {
        method: 'GET',
        path: '/api/v1/friends',
        auth: true,
        handler: (ctx) =>
          s.friendIdsOf(me(ctx).id).flatMap((id) => {
            const u = svc.store.users.get(id);
            return u ? [{ user: publicUser(u), online: svc.hub.isOnline(id), customStatus: u.customStatus }] : [];
          }),
      },
      {
        method: 'GET',
        path: '/api/v1/friends/requests',
        auth: true,
        handler: (ctx) => {
          const id = me(ctx).id;
          const all = [...s.requests.values()];
          const view = (list: RequestRecord[]) => list.map((r) => s.requestView(r)).filter((r) => r !== null);
          return { incoming: view(all.filter((r) => r.receiverId === id)), outgoing: view(all.filter((r) => r.senderId === id)) };
        },
      },
      {
        method: 'POST',
        path: '/api/v1/friends/requests',
        auth: true,
        handler: (ctx) => {
          const sender = me(ctx);
          const receiver = target(svc, object(ctx.body), 'username');
          if (receiver.id === sender.id) throw badRequest('self_request', 'لا يمكنك إضافة نفسك صديقاً.');
          if (s.areFriends(sender.id, receiver.id)) throw conflict('already_friends', 'أنتما صديقان بالفعل.');
          if (s.pendingBetween(sender.id, receiver.id)) throw conflict('already_requested', 'أرسلت طلب صداقة لهذا المستخدم مسبقاً.');
          // A request back to someone who already asked is an acceptance.
          const reverse = s.pendingBetween(receiver.id, sender.id);
          if (reverse) {
            s.befriend(sender.id, receiver.id);
            tell(receiver.id, 'server.friend_request_accepted', { requestId: reverse.id, userId: sender.id });
            return reply(201, { id: reverse.id, accepted: true });
          }
          const r: RequestRecord = { id: randomUUID(), senderId: sender.id, receiverId: receiver.id, createdAt: new Date().toISOString() };
          s.requests.set(r.id, r);
          tell(receiver.id, 'server.friend_request_received', { requestId: r.id, userId: sender.id });
          return reply(201, s.requestView(r));
        },
      },
      {
        method: 'POST',
        path: '/api/v1/friends/requests/:id/accept',
        auth: true,
        handler: (ctx) => {
          const r = s.requests.get(ctx.params.id);
          if (!r || r.receiverId !== me(ctx).id) throw notFound('طلب الصداقة غير موجود.');
          s.befriend(r.senderId, r.receiverId);
          tell(r.senderId, 'server.friend_request_accepted', { requestId: r.id, userId: r.receiverId });
          return noContent();
        },
      },
      {
        // Declines an incoming request or withdraws an outgoing one.
        method: 'POST',
        path: '/api/v1/friends/requests/:id/decline',
        auth: true,
        handler: (ctx) => {
          const r = s.requests.get(ctx.params.id);
          const id = me(ctx).id;
          if (!r || (r.receiverId !== id && r.senderId !== id)) throw notFound('طلب الصداقة غير موجود.');
          s.requests.delete(r.id);
          return noContent();
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/friends/:userId',
        auth: true,
        handler: (ctx) => {
          const id = me(ctx).id;
          if (!s.areFriends(id, ctx.params.userId)) throw notFound('هذا المستخدم ليس في قائمة أصدقائك.');
          s.friendships.delete(pair(id, ctx.params.userId));
          return noContent();
        },
      },
      {
        method: 'GET',
        path: '/api/v1/dms',
        auth: true,
        handler: (ctx) => {
          const id = me(ctx).id;
          return [...s.threads.values()]
            .filter((t) => t.userIds.includes(id))
            .sort((a, b) => b.lastMessageAt.localeCompare(a.lastMessageAt))
            .map((t) => s.threadView(t, id))
            .filter((t) => t !== null);
        },
      },
      {
        method: 'POST',
        path: '/api/v1/dms',
        auth: true,
        handler: (ctx) => {
          const user = me(ctx);
          const peer = target(svc, object(ctx.body), 'targetUsername');
          if (peer.id === user.id) throw badRequest('self_dm', 'لا يمكنك فتح محادثة خاصة مع نفسك.');
          let t = s.threadBetween(user.id, peer.id);
          if (!t) {
            const now = new Date().toISOString();
            t = { id: randomUUID(), userIds: [user.id, peer.id], createdAt: now, lastMessageAt: now };
            s.threads.set(t.id, t);
          }
          return s.threadView(t, user.id);
        },
      },
    );
  },
});
