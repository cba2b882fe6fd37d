import { randomBytes, randomUUID } from 'node:crypto';
import { badRequest, forbidden, notFound } from '../errors.ts';
import { topic, type Connection, type ServerType } from '../hub.ts';
import { noContent, reply, type Context } from '../router.ts';
import { defineArea } from '../area.ts';
import type { Service } from '../service.ts';
import type { UserRecord } from '../store.ts';
import { object, optionalNumber, optionalString, requiredString, type Fields } from '../validate.ts';

/** Permission bits of a server role. */
export const Permission = { ManageServer: 1, ManageChannels: 2, ManageMessages: 4, Kick: 8, Ban: 16 } as const;
export const ALL_PERMISSIONS = 2047;
/** What a member who joined by invite may do: view channels and send messages. */
export const MEMBER_PERMISSIONS = 96;

export interface ServerRecord {
  id: string;
  name: string;
  ownerId: string;
  iconColor: string;
  createdAt: string;
}

export interface Membership {
  roleId: string;
  roleName: string;
  permissions: number;
  joinedAt: string;
}

export interface ChannelRecord {
  id: string;
  serverId: string;
  name: string;
  kind: 'text' | 'voice';
  position: number;
  maxParticipants: number;
  createdAt: string;
}

export interface InviteRecord {
  code: string;
  serverId: string;
  createdBy: string;
  maxUses: number;
  uses: number;
  expiresAt: number | null;
}

const OWNER_ROLE = { roleId: 'owner', roleName: 'مالك (Owner)', permissions: ALL_PERMISSIONS };
const MEMBER_ROLE = { roleId: 'member', roleName: 'عضو', permissions: MEMBER_PERMISSIONS };
const COLOR = /^#[0-9a-fA-F]{6}$/;
const INVITE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';

export const TEXT_NO_PERMISSION = 'ليست لديك صلاحية للقيام بذلك.';
export const TEXT_BAD_INVITE = 'كود الدعوة غير صالح أو منتهي الصلاحية.';
export const TEXT_BANNED = 'تم حظرك من هذا القورفل.';

/** Servers, their members, channels, bans and invites, all in memory. */
export class Community {
  readonly servers = new Map<string, ServerRecord>();
  /** Server id to its members by user id, in joining order. */
  readonly members = new Map<string, Map<string, Membership>>();
  readonly bans = new Map<string, Set<string>>();
  readonly channels = new Map<string, ChannelRecord>();
  readonly invites = new Map<string, InviteRecord>();
  /** Users whose join date the member list leaves out (as older accounts lack one). */
  readonly undated = new Set<string>();
  /** Whether a channel holds messages the user has not read; the chat area answers it. */
  unread: (userId: string, channelId: string) => boolean = () => false;

  constructor(private readonly svc: Service) {}

  reset(): void {
    this.servers.clear();
    this.members.clear();
    this.bans.clear();
    this.channels.clear();
    this.invites.clear();
    this.undated.clear();
  }

  membership(serverId: string, userId: string): Membership | undefined {
    return this.members.get(serverId)?.get(userId);
  }

  /** The server, when the user is a member; otherwise 404 (a non-member learns nothing of it). */
  serverFor(serverId: string, userId: string): ServerRecord {
    const server = this.servers.get(serverId);
    if (!server || !this.membership(serverId, userId)) throw notFound('القورفل غير موجود.');
    return server;
  }

  can(serverId: string, userId: string, bit: number): boolean {
    const server = this.servers.get(serverId);
    if (!server) return false;
    if (server.ownerId === userId) return true;
    const m = this.membership(serverId, userId);
    return !!m && (m.permissions & bit) === bit;
  }

  require(serverId: string, userId: string, bit: number): void {
    if (!this.can(serverId, userId, bit)) throw forbidden('missing_permission', TEXT_NO_PERMISSION);
  }

  serverIdsOf(userId: string): string[] {
    return [...this.servers.keys()].filter((id) => this.membership(id, userId));
  }

  createServer(owner: UserRecord, name: string, iconColor: string, withChannels = true): ServerRecord {
    const server: ServerRecord = { id: randomUUID(), name, ownerId: owner.id, iconColor, createdAt: new Date().toISOString() };
    this.servers.set(server.id, server);
    this.members.set(server.id, new Map());
    this.addMember(server.id, owner.id, OWNER_ROLE);
    if (withChannels) {
      this.addChannel(server.id, 'عام', 'text', 1, 25);
      this.addChannel(server.id, 'الصالة الصوتية', 'voice', 2, 25);
    }
    return server;
  }

  addMember(serverId: string, userId: string, role: Omit<Membership, 'joinedAt'> = MEMBER_ROLE): Membership {
    const m: Membership = { ...role, joinedAt: new Date().toISOString() };
    this.members.get(serverId)!.set(userId, m);
    return m;
  }

  addChannel(serverId: string, name: string, kind: 'text' | 'voice', position: number, maxParticipants: number): ChannelRecord {
    const channel: ChannelRecord = {
      id: randomUUID(),
      serverId,
      name,
      kind,
      position,
      maxParticipants,
      createdAt: new Date().toISOString(),
    };
    this.channels.set(channel.id, channel);
    return channel;
  }

  channelsOf(serverId: string): ChannelRecord[] {
    return [...this.channels.values()].filter((c) => c.serverId === serverId);
  }

  /** The server as the user sees it: with the user's own role and permission bits. */
  serverView(server: ServerRecord, userId: string) {
    const m = this.membership(server.id, userId);
    return {
      id: server.id,
      name: server.name,
      ownerId: server.ownerId,
      iconColor: server.iconColor,
      roleId: m?.roleId ?? '',
      roleName: m?.roleName ?? '',
      rolePermissions: server.ownerId === userId ? ALL_PERMISSIONS : (m?.permissions ?? 0),
      createdAt: server.createdAt,
    };
  }

  channelView(c: ChannelRecord) {
    return {
      id: c.id,
      serverId: c.serverId,
      name: c.name,
      kind: c.kind,
      position: c.position,
      maxParticipants: c.maxParticipants,
      hasUnread: false,
      mentionCount: 0,
    };
  }

  memberView(userId: string, m: Membership) {
    const u = this.svc.store.users.get(userId);
    if (!u) return null;
    return {
      userId: u.id,
      username: u.username,
      displayName: u.displayName,
      avatarColor: u.avatarColor,
      roleId: m.roleId,
      roleName: m.roleName,
      online: this.svc.hub.isOnline(u.id),
      customStatus: u.customStatus,
      ...(u.activity ? { activity: u.activity } : {}),
      ...(this.undated.has(u.id) ? {} : { createdAt: u.createdAt }),
    };
  }

  /** Sockets that subscribed to the server and whose user is still one of its members. */
  subscribed(serverId: string): (conn: Connection) => boolean {
    return (conn) => conn.subscriptions.has(topic('server', serverId)) && !!conn.userId && !!this.membership(serverId, conn.userId);
  }

  publish(serverId: string, type: ServerType, payload: unknown): number {
    return this.svc.hub.broadcast(type, payload, { filter: this.subscribed(serverId) });
  }

  /** Users who share a server with this one (besides the user). */
  peersOf(userId: string): Set<string> {
    const out = new Set<string>();
    for (const id of this.serverIdsOf(userId)) for (const other of this.members.get(id)!.keys()) out.add(other);
    out.delete(userId);
    return out;
  }

  removeMember(serverId: string, userId: string): void {
    this.members.get(serverId)?.delete(userId);
    const frame = { serverId, userId };
    // The removed user hears it on every socket, subscribed or not; the others through the subscription.
    this.svc.hub.broadcast('server.member_removed', frame, { userIds: [userId] });
    this.publish(serverId, 'server.member_removed', frame);
    for (const c of this.svc.hub.select({ userIds: [userId] })) this.svc.hub.unsubscribe(c, topic('server', serverId));
    this.svc.events.emit('member.removed', { serverId, userId });
  }

  newInviteCode(): string {
    for (;;) {
      const bytes = randomBytes(8);
      const code = [...bytes].map((b) => INVITE_ALPHABET[b % INVITE_ALPHABET.length]).join('');
      if (!this.invites.has(code)) return code;
    }
  }

  /** The server and everything in it; its members are told, as of a deleted channel, and other areas hear of it and of each channel. */
  deleteServer(id: string): void {
    const channels = this.channelsOf(id);
    // On every socket of theirs, following the server or not: it leaves each member's list.
    this.svc.hub.broadcast('server.server_deleted', { serverId: id }, { userIds: [...(this.members.get(id)?.keys() ?? [])] });
    this.servers.delete(id);
    this.members.delete(id);
    this.bans.delete(id);
    for (const c of channels) this.channels.delete(c.id);
    for (const [code, inv] of this.invites) if (inv.serverId === id) this.invites.delete(code);
    this.svc.events.emit('server.deleted', { serverId: id });
    for (const c of channels) this.svc.events.emit('channel.deleted', { channelId: c.id, serverId: id });
  }

  deleteChannel(channel: ChannelRecord): void {
    this.channels.delete(channel.id);
    this.svc.events.emit('channel.deleted', { channelId: channel.id, serverId: channel.serverId });
  }

  /** A deleted account's servers go with it; elsewhere it stops being a member. */
  deleteUser(userId: string): void {
    for (const [id, server] of [...this.servers]) {
      if (server.ownerId === userId) this.deleteServer(id);
      else this.members.get(id)?.delete(userId);
    }
  }
}

/** The community state of a service. */
export function communityOf(svc: Service): Community {
  return svc.state(community);
}

function name(f: Fields, key: string, max: number, what: string): string {
  const v = requiredString(f, key, max * 4).trim();
  if (!v) throw badRequest('missing_field', `"${key}" is required`);
  if ([...v].length > max) throw badRequest('invalid_field', `${what} is longer than ${max} characters`);
  return v;
}

function kindOf(f: Fields): 'text' | 'voice' {
  const kind = optionalString(f, 'kind', 16) ?? 'text';
  if (kind !== 'text' && kind !== 'voice') throw badRequest('invalid_field', '"kind" must be "text" or "voice"');
  return kind;
}

function integer(f: Fields, key: string, min: number, max: number): number | undefined {
  const v = optionalNumber(f, key);
  if (v === undefined) return undefined;
  if (!Number.isInteger(v) || v < min || v > max) throw badRequest('invalid_field', `"${key}" must be a whole number from ${min} to ${max}`);
  return v;
}

export const community = defineArea({
  name: 'community',
  // Made once and emptied by reset(), so the handlers below may hold it.
  createState: (svc) => new Community(svc),
  install(svc) {
    const c = communityOf(svc);
    svc.events.on('user.deleted', ({ userId }) => c.deleteUser(userId));
    const me = (ctx: Context) => ctx.user!;

    svc.router.add(
      {
        method: 'GET',
        path: '/api/v1/servers',
        auth: true,
        handler: (ctx) => c.serverIdsOf(me(ctx).id).map((id) => c.serverView(c.servers.get(id)!, me(ctx).id)),
      },
      {
        method: 'POST',
        path: '/api/v1/servers',
        auth: true,
        handler: (ctx) => {
          const f = object(ctx.body);
          const serverName = name(f, 'name', 100, 'The server name');
          const icon = optionalString(f, 'iconColor', 16) ?? '#3B82F6';
          if (!COLOR.test(icon)) throw badRequest('invalid_field', '"iconColor" must be a colour #RRGGBB');
          const server = c.createServer(me(ctx), serverName, icon);
          return reply(201, c.serverView(server, me(ctx).id));
        },
      },
      {
        method: 'GET',
        path: '/api/v1/servers/:serverId/channels',
        auth: true,
        handler: (ctx) => {
          c.serverFor(ctx.params.serverId, me(ctx).id);
          return c.channelsOf(ctx.params.serverId).map((ch) => ({ ...c.channelView(ch), hasUnread: c.unread(me(ctx).id, ch.id) }));
        },
      },
      {
        method: 'POST',
        path: '/api/v1/servers/:serverId/channels',
        auth: true,
        handler: (ctx) => {
          const server = c.serverFor(ctx.params.serverId, me(ctx).id);
          c.require(server.id, me(ctx).id, Permission.ManageChannels);
          const f = object(ctx.body);
          const channelName = name(f, 'name', 100, 'The channel name');
          const kind = kindOf(f);
          const list = c.channelsOf(server.id);
          const position = integer(f, 'position', 0, 1_000_000) ?? list.reduce((n, x) => Math.max(n, x.position), 0) + 1;
          const maxParticipants = integer(f, 'maxParticipants', 0, 999) ?? 25;
          const channel = c.channelView(c.addChannel(server.id, channelName, kind, position, maxParticipants));
          c.publish(server.id, 'server.channel_created', { serverId: server.id, channel });
          return reply(201, channel);
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/channels/:channelId',
        auth: true,
        handler: (ctx) => {
          const channel = c.channels.get(ctx.params.channelId);
          if (!channel || !c.membership(channel.serverId, me(ctx).id)) throw notFound('القناة غير موجودة.');
          c.require(channel.serverId, me(ctx).id, Permission.ManageChannels);
          c.publish(channel.serverId, 'server.channel_deleted', { channelId: channel.id });
          c.deleteChannel(channel);
          return noContent();
        },
      },
      {
        method: 'GET',
        path: '/api/v1/servers/:serverId/members',
        auth: true,
        handler: (ctx) => {
          c.serverFor(ctx.params.serverId, me(ctx).id);
          return [...c.members.get(ctx.params.serverId)!].map(([id, m]) => c.memberView(id, m)).filter((m) => m !== null);
        },
      },
      ...(['kick', 'ban'] as const).map((action) => ({
        method: 'POST' as const,
        path: `/api/v1/servers/:serverId/members/:userId/${action}`,
        auth: true,
        handler: (ctx: Context) => {
          const server = c.serverFor(ctx.params.serverId, me(ctx).id);
          c.require(server.id, me(ctx).id, action === 'kick' ? Permission.Kick : Permission.Ban);
          const target = ctx.params.userId;
          if (target === server.ownerId) throw forbidden('owner_protected', 'لا يمكن طرد مالك القورفل أو حظره.');
          if (target === me(ctx).id) throw badRequest('self_moderation', 'لا يمكنك طرد نفسك أو حظرها.');
          const known = c.membership(server.id, target);
          if (action === 'kick' && !known) throw notFound('العضو غير موجود في هذا القورفل.');
          if (action === 'ban') {
            if (!known && !svc.store.users.has(target)) throw notFound('المستخدم غير موجود.');
            if (ctx.body !== undefined) optionalString(object(ctx.body), 'reason', 512);
            let set = c.bans.get(server.id);
            if (!set) c.bans.set(server.id, (set = new Set()));
            set.add(target);
          }
          if (known) c.removeMember(server.id, target);
          return noContent();
        },
      })),
      {
        method: 'POST',
        path: '/api/v1/servers/:serverId/invites',
        auth: true,
        handler: (ctx) => {
          const server = c.serverFor(ctx.params.serverId, me(ctx).id);
          const f = ctx.body === undefined ? {} : object(ctx.body);
          const maxUses = integer(f, 'maxUses', 0, 1_000_000) ?? 0;
          const hours = integer(f, 'expiresInHours', 0, 24 * 365) ?? 24;
          const invite: InviteRecord = {
            code: c.newInviteCode(),
            serverId: server.id,
            createdBy: me(ctx).id,
            maxUses,
            uses: 0,
            expiresAt: hours > 0 ? Date.now() + hours * 3_600_000 : null,
          };
          c.invites.set(invite.code, invite);
          return reply(201, {
            code: invite.code,
            serverId: server.id,
            maxUses,
            expiresAt: invite.expiresAt === null ? null : new Date(invite.expiresAt).toISOString(),
          });
        },
      },
      {
        method: 'POST',
        path: '/api/v1/invites/:code/join',
        auth: true,
        handler: (ctx) => {
          const invite = c.invites.get(ctx.params.code);
          const live =
            invite &&
            c.servers.has(invite.serverId) &&
            (invite.maxUses === 0 || invite.uses < invite.maxUses) &&
            (invite.expiresAt === null || invite.expiresAt > Date.now());
          if (!invite || !live) throw notFound(TEXT_BAD_INVITE);
          const server = c.servers.get(invite.serverId)!;
          const user = me(ctx);
          if (c.bans.get(server.id)?.has(user.id)) throw forbidden('banned', TEXT_BANNED);
          if (!c.membership(server.id, user.id)) {
            invite.uses++;
            const m = c.addMember(server.id, user.id);
            const member = c.memberView(user.id, m);
            c.publish(server.id, 'server.member_joined', { serverId: server.id, member });
          }
          return c.serverView(server, user.id);
        },
      },
    );

    // Subscriptions only take servers the user belongs to.
    // Who hears about a user: sockets following a server the user belongs to.
    svc.hub.addPeerRule((subjectId, conn) => {
      for (const t of conn.subscriptions) {
        if (!t.startsWith('server:')) continue;
        const serverId = t.slice('server:'.length);
        if (c.membership(serverId, subjectId) && c.membership(serverId, conn.userId)) return true;
      }
      return false;
    });

    svc.hub.onClientFrame('client.subscribe_server', (conn, payload) => {
      const id = payload.serverId;
      if (typeof id === 'string' && c.membership(id, conn.userId)) svc.hub.subscribe(conn, topic('server', id));
    });

    svc.addSeeder('servers', (_svc, data) => {
      if (!Array.isArray(data)) throw badRequest('invalid_seed', '"servers" must be a list');
      return data.map((entry) => seedServer(svc, c, object(entry, 'A seeded server')));
    });
    svc.addSeeder('undated', (_svc, data) => {
      if (!Array.isArray(data)) throw badRequest('invalid_seed', '"undated" must be a list of usernames');
      for (const n of data) {
        const u = typeof n === 'string' ? svc.store.userByName(n) : undefined;
        if (!u) throw badRequest('invalid_seed', `No user ${String(n)}`);
        c.undated.add(u.id);
      }
      return data.length;
    });
  },
});

function userNamed(svc: Service, username: unknown): UserRecord {
  const u = typeof username === 'string' ? svc.store.userByName(username) : undefined;
  if (!u) throw badRequest('invalid_seed', `No user ${String(username)}`);
  return u;
}

/**
 * {name, owner, iconColor?, members?: [{username, roleName?, permissions?}], channels?: [{name, kind, position?}],
 *  generate?: {members, channels, categories}}. Channels are stored in the given order, whatever their positions;
 * without `channels` the server gets the two default ones. `generate` adds synthetic members and channels.
 */
function seedServer(svc: Service, c: Community, f: Fields) {
  const owner = userNamed(svc, f.owner);
  const channels = Array.isArray(f.channels) ? f.channels : null;
  const server = c.createServer(owner, name(f, 'name', 100, 'The server name'), optionalString(f, 'iconColor', 16) ?? '#3B82F6', !channels);
  for (const entry of Array.isArray(f.members) ? f.members : []) {
    const m = object(entry, 'A seeded member');
    const u = userNamed(svc, m.username);
    const permissions = integer(m, 'permissions', 0, ALL_PERMISSIONS);
    c.addMember(server.id, u.id, {
      roleId: optionalString(m, 'roleId', 64) ?? (permissions === undefined ? MEMBER_ROLE.roleId : `role-${permissions}`),
      roleName: optionalString(m, 'roleName', 64) ?? MEMBER_ROLE.roleName,
      permissions: permissions ?? MEMBER_PERMISSIONS,
    });
  }
  const made: ReturnType<Community['channelView']>[] = [];
  for (const entry of channels ?? []) {
    const ch = object(entry, 'A seeded channel');
    const position = integer(ch, 'position', 0, 1_000_000) ?? made.length + 1;
    made.push(
      c.channelView(c.addChannel(server.id, name(ch, 'name', 100, 'The channel name'), kindOf(ch), position, integer(ch, 'maxParticipants', 0, 999) ?? 25)),
    );
  }
  if (f.generate !== undefined) generate(svc, c, server, object(f.generate, '"generate"'));
  return { server: c.serverView(server, owner.id), channels: c.channelsOf(server.id).map((x) => c.channelView(x)) };
}

/** Synthetic members (accounts "<prefix>_<n>", password "password123") and channels in named groups. */
function generate(svc: Service, c: Community, server: ServerRecord, g: Fields): void {
  const members = integer(g, 'members', 0, 20_000) ?? 0;
  const channels = integer(g, 'channels', 0, 5_000) ?? 0;
  const groups = Math.max(1, integer(g, 'categories', 1, 1_000) ?? 1);
  const prefix = optionalString(g, 'prefix', 32) ?? `m${server.id.slice(0, 6)}`;
  const template = svc.store.createUser({ username: `${prefix}_0`, password: 'password123' });
  c.addMember(server.id, template.id);
  for (let i = 1; i < members; i++) {
    const u = svc.store.createUser({ username: `${prefix}_${i}`, password: 'x', displayName: `عضو ${i}` }, template.passwordHash);
    c.addMember(server.id, u.id);
  }
  let position = c.channelsOf(server.id).length;
  for (let i = 0; i < channels; i++) {
    const group = i % groups;
    const kind = group % 4 === 3 ? 'voice' : 'text';
    c.addChannel(server.id, `قسم${group + 1}-قناة${Math.floor(i / groups) + 1}`, kind, ++position, 25);
  }
}
