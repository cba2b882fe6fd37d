import { randomUUID } from 'node:crypto';
import { ApiError, badRequest, forbidden, notFound } from '../errors.ts';
import type { ServerType } from '../hub.ts';
import { noContent, RawReply, reply, type Context } from '../router.ts';
import { defineArea } from '../area.ts';
import type { Service } from '../service.ts';
import type { UserRecord } from '../store.ts';
import { object, optionalNumber, optionalString, type Fields } from '../validate.ts';
import { communityOf, Permission, type ChannelRecord } from './community.ts';
import { socialOf } from './friends.ts';

export interface AttachmentRecord {
  id: string;
  url: string;
  fileName: string;
  contentType: string;
  size: number;
}

export interface MessageRecord {
  id: string;
  /** The channel, or the DM thread the message belongs to. */
  channelId: string;
  authorId: string;
  content: string;
  replyToId: string | null;
  attachments: AttachmentRecord[];
  reactions: Record<string, string[]>;
  editedAt: string | null;
  createdAt: string;
  /** The author's client key for this send, when it gave one. */
  nonce?: string;
}

interface StoredFile {
  bytes: Buffer;
  contentType: string;
  fileName: string;
}

export const PAGE_SIZE = 50;
const MAX_PAGE = 100;
const MAX_CONTENT = 4000;
const MAX_ATTACHMENTS = 10;
const MAX_EMOJI = 64;
const MAX_NONCE = 64;
const MIME = /^[a-z0-9][a-z0-9!#$&^_.+-]*\/[a-z0-9][a-z0-9!#$&^_.+-]*$/;
export const TEXT_TOO_LARGE = 'الملف أكبر من الحد المسموح به.';
const TEXT_NO_CHANNEL = 'القناة غير موجودة.';
const TEXT_NO_THREAD = 'المحادثة غير موجودة.';
const TEXT_NO_MESSAGE = 'الرسالة غير موجودة.';

/** Channel and thread messages, newest last, the read markers and the uploaded files. */
export class Chat {
  readonly messages = new Map<string, MessageRecord[]>();
  readonly files = new Map<string, StoredFile>();
  /** `${userId}|${channelId}` to the last read message id. */
  readonly readMarkers = new Map<string, string>();
  /**
   * Each message's place in the order of arrival, kept after it is deleted: with the time it is the
   * history's total order, so a cursor at a message whose millisecond others share loses none of them.
   */
  readonly order = new Map<string, number>();
  /** `${authorId}|${nonce}` to the message stored for that send: a repeat gets it again. */
  readonly sends = new Map<string, MessageRecord>();
  private arrivals = 0;
  /** Send replies held back after their broadcast went out (tests of the client's de-duplication). */
  replyDelay = { count: 0, ms: 0 };
  maxAttachmentBytes: number;

  constructor(private readonly svc: Service) {
    this.maxAttachmentBytes = svc.config.maxAttachmentBytes;
  }

  reset(): void {
    this.messages.clear();
    this.order.clear();
    this.sends.clear();
    this.arrivals = 0;
    this.files.clear();
    this.readMarkers.clear();
    this.replyDelay = { count: 0, ms: 0 };
    this.maxAttachmentBytes = this.svc.config.maxAttachmentBytes;
  }

  list(id: string): MessageRecord[] {
    let l = this.messages.get(id);
    if (!l) this.messages.set(id, (l = []));
    return l;
  }

  find(id: string, messageId: string): MessageRecord | undefined {
    return this.messages.get(id)?.find((m) => m.id === messageId);
  }

  view(m: MessageRecord, withReply = true): Record<string, unknown> {
    const author = this.svc.store.users.get(m.authorId);
    const out: Record<string, unknown> = {
      id: m.id,
      channelId: m.channelId,
      authorId: m.authorId,
      authorUsername: author?.username ?? '',
      authorDisplayName: author?.displayName ?? '',
      authorAvatarColor: author?.avatarColor ?? '',
      content: m.content,
      replyToId: m.replyToId,
      attachments: m.attachments,
      reactions: m.reactions,
      editedAt: m.editedAt,
      createdAt: m.createdAt,
      ...(m.nonce ? { nonce: m.nonce } : {}),
    };
    if (withReply && m.replyToId) {
      const replied = this.find(m.channelId, m.replyToId);
      if (replied) out.replyTo = this.view(replied, false);
    }
    return out;
  }

  /** A message of `authorId` in `id` (channel or thread), newer than every message before it. */
  add(id: string, authorId: string, content: string, replyToId: string | null, attachments: AttachmentRecord[], at?: Date): MessageRecord {
    const list = this.list(id);
    const last = list.at(-1);
    let t = at ? at.getTime() : Date.now();
    if (!at && last && Date.parse(last.createdAt) > t) t = Date.parse(last.createdAt);
    const m: MessageRecord = {
      id: randomUUID(),
      channelId: id,
      authorId,
      content,
      replyToId,
      attachments,
      reactions: {},
      editedAt: null,
      createdAt: new Date(t).toISOString(),
    };
    list.push(m);
    this.order.set(m.id, ++this.arrivals);
    return m;
  }

  /** Newest first, older than the cursor (createdAt, then arrival) when one is given. */
  page(id: string, limit: number, before?: { createdAt: string; id: string }) {
    const list = this.messages.get(id) ?? [];
    let end = list.length;
    if (before) {
      // A cursor id this service never gave stands before every message of its millisecond.
      const at = this.order.get(before.id) ?? 0;
      end = 0;
      for (let i = list.length - 1; i >= 0; i--) {
        const m = list[i];
        if (m.createdAt < before.createdAt || (m.createdAt === before.createdAt && this.order.get(m.id)! < at)) {
          end = i + 1;
          break;
        }
      }
    }
    const start = Math.max(0, end - limit);
    const messages = list
      .slice(start, end)
      .reverse()
      .map((m) => this.view(m));
    const oldest = list[start];
    const hasMore = start > 0;
    return {
      messages,
      hasMore,
      ...(hasMore && oldest ? { nextCursorCreatedAt: oldest.createdAt, nextCursorId: oldest.id } : {}),
    };
  }
}

export function chatOf(svc: Service): Chat {
  return svc.state(chat);
}

/** Attachments of a message: uploaded files of this service, https links, or data URLs of a known type. */
function readAttachments(f: Fields): AttachmentRecord[] {
  const raw = f.attachments;
  if (raw === undefined || raw === null) return [];
  if (!Array.isArray(raw)) throw badRequest('invalid_field', '"attachments" must be a list');
  if (raw.length > MAX_ATTACHMENTS) throw badRequest('invalid_field', `At most ${MAX_ATTACHMENTS} attachments`);
  return raw.map((entry) => {
    const a = object(entry, 'An attachment');
    const url = optionalString(a, 'url', 16 * 1024 * 1024) ?? '';
    const ok = url.startsWith('/api/v1/attachments/') || /^https:\/\//i.test(url) || /^data:[a-z0-9.+/-]+(;[a-z0-9=.-]+)*;base64,[A-Za-z0-9+/=]*$/i.test(url);
    if (!ok) throw badRequest('invalid_field', 'An attachment needs a file of this service, an https link or a data URL');
    const contentType = (optionalString(a, 'contentType', 128) ?? '').toLowerCase();
    const size = optionalNumber(a, 'size') ?? 0;
    return {
      id: optionalString(a, 'id', 128) ?? randomUUID(),
      url,
      fileName: optionalString(a, 'fileName', 255) ?? 'file',
      contentType: MIME.test(contentType) ? contentType : 'application/octet-stream',
      size: Number.isFinite(size) && size >= 0 ? Math.floor(size) : 0,
    };
  });
}

function readContent(f: Fields): string {
  const content = optionalString(f, 'content', MAX_CONTENT * 4) ?? '';
  if ([...content].length > MAX_CONTENT) throw badRequest('invalid_field', `A message holds at most ${MAX_CONTENT} characters`);
  return content;
}

/** Whether a file may show inside the page: pictures (not SVG, which can carry script) and sound. */
export function isInlineType(contentType: string): boolean {
  return (contentType.startsWith('image/') && contentType !== 'image/svg+xml') || contentType.startsWith('audio/');
}

/** The file headers: the stored type, never sniffed; anything not shown inline is a download. */
export function fileHeaders(file: StoredFile): Record<string, string> {
  const inline = isInlineType(file.contentType);
  const name = encodeURIComponent(file.fileName);
  return {
    'Content-Type': file.contentType,
    'X-Content-Type-Options': 'nosniff',
    'Content-Security-Policy': "default-src 'none'; sandbox",
    'Cache-Control': 'private, max-age=3600',
    'Content-Disposition': `${inline ? 'inline' : 'attachment'}; filename*=UTF-8''${name}`,
  };
}

export const chat = defineArea({
  name: 'chat',
  createState: (svc) => new Chat(svc),
  install(svc) {
    const ch = chatOf(svc);
    const c = communityOf(svc);
    const s = socialOf(svc);
    const me = (ctx: Context) => ctx.user!;

    svc.events.on('channel.deleted', ({ channelId }) => ch.messages.delete(channelId));
    // A channel the user has read is unread again once a newer message is in it.
    c.unread = (userId, channelId) => {
      const marker = ch.readMarkers.get(`${userId}|${channelId}`);
      const newest = ch.messages.get(channelId)?.at(-1);
      return !!marker && !!newest && newest.id !== marker;
    };

    /** The text channel, when the user is a member of its server (404 otherwise: nothing is learned). */
    const channelFor = (ctx: Context): ChannelRecord => {
      const channel = c.channels.get(ctx.params.channelId);
      if (!channel || channel.kind !== 'text' || !c.membership(channel.serverId, me(ctx).id)) throw notFound(TEXT_NO_CHANNEL);
      return channel;
    };
    const threadFor = (ctx: Context) => {
      const t = s.threads.get(ctx.params.threadId);
      if (!t || !t.userIds.includes(me(ctx).id)) throw notFound(TEXT_NO_THREAD);
      return t;
    };
    const messageIn = (id: string, messageId: string) => {
      const m = ch.find(id, messageId);
      if (!m) throw notFound(TEXT_NO_MESSAGE);
      return m;
    };
    const toThread = (t: { userIds: [string, string] }, type: ServerType, payload: unknown) => svc.hub.broadcast(type, payload, { userIds: [...t.userIds] });

    const holdReply = async () => {
      if (ch.replyDelay.count <= 0) return;
      ch.replyDelay.count--;
      await new Promise((r) => setTimeout(r, ch.replyDelay.ms));
    };

    /**
     * A send: the stored message and whether it is new. A send whose author and client key match an
     * earlier one gets that message again (nothing stored or broadcast twice).
     */
    const compose = (ctx: Context, id: string): { m: MessageRecord; repeat: boolean } => {
      const f = object(ctx.body);
      const nonce = optionalString(f, 'nonce', MAX_NONCE);
      if (nonce !== undefined && !/^[\x21-\x7e]+$/.test(nonce)) throw badRequest('invalid_field', `"nonce" must be 1 to ${MAX_NONCE} visible ASCII characters`);
      const sendKey = nonce && `${me(ctx).id}|${nonce}`;
      const earlier = sendKey ? ch.sends.get(sendKey) : undefined;
      if (earlier) {
        if (earlier.channelId !== id || !ch.find(id, earlier.id))
          throw new ApiError(409, 'nonce_used', 'This send was already stored elsewhere or deleted since');
        return { m: earlier, repeat: true };
      }
      const content = readContent(f);
      const attachments = readAttachments(f);
      if (!content.trim() && attachments.length === 0) throw badRequest('empty_message', 'A message needs text or an attachment');
      const replyToId = optionalString(f, 'replyToId', 128) ?? null;
      if (replyToId && !ch.find(id, replyToId)) throw badRequest('reply_not_found', 'The replied-to message is not in this conversation');
      const m = ch.add(id, me(ctx).id, content, replyToId, attachments);
      if (sendKey) {
        m.nonce = nonce;
        ch.sends.set(sendKey, m);
      }
      return { m, repeat: false };
    };

    const history = (ctx: Context, id: string) => {
      const limit = Number(ctx.query.get('limit') ?? PAGE_SIZE);
      if (!Number.isInteger(limit) || limit < 1 || limit > MAX_PAGE) throw badRequest('invalid_field', `"limit" must be a whole number from 1 to ${MAX_PAGE}`);
      const createdAt = ctx.query.get('beforeCreatedAt');
      const beforeId = ctx.query.get('beforeId');
      if ((createdAt === null) !== (beforeId === null)) throw badRequest('invalid_field', 'A cursor needs both "beforeCreatedAt" and "beforeId"');
      if (createdAt !== null && Number.isNaN(Date.parse(createdAt))) throw badRequest('invalid_field', '"beforeCreatedAt" must be a time');
      return ch.page(id, limit, createdAt !== null ? { createdAt, id: beforeId! } : undefined);
    };

    const mayDelete = (m: MessageRecord, userId: string, serverId: string | null) =>
      m.authorId === userId || (serverId !== null && c.can(serverId, userId, Permission.ManageMessages));

    const react = (ctx: Context, m: MessageRecord, emoji: string, add: boolean) => {
      if (!emoji || [...emoji].length > MAX_EMOJI / 4 || emoji.length > MAX_EMOJI) throw badRequest('invalid_field', '"emoji" must be one short emoji');
      const userId = me(ctx).id;
      const list = m.reactions[emoji] ?? [];
      const next = add ? (list.includes(userId) ? list : [...list, userId]) : list.filter((x) => x !== userId);
      const reactions = { ...m.reactions };
      if (next.length) reactions[emoji] = next;
      else delete reactions[emoji];
      m.reactions = reactions;
      return reactions;
    };

    const upload = async (ctx: Context): Promise<AttachmentRecord> => {
      const type = ctx.req.headers['content-type'] ?? '';
      if (!/^multipart\/form-data\b/i.test(type)) throw new ApiError(415, 'unsupported_media_type', 'Send the file as multipart/form-data');
      if (ctx.rawBody.length > ch.maxAttachmentBytes + 64 * 1024) throw new ApiError(413, 'payload_too_large', TEXT_TOO_LARGE);
      let form: FormData;
      try {
        form = await new Response(new Uint8Array(ctx.rawBody), { headers: { 'content-type': type } }).formData();
      } catch {
        throw badRequest('invalid_body', 'The form could not be read');
      }
      const file = form.get('file');
      if (!file || typeof file === 'string') throw badRequest('missing_field', '"file" is required');
      if (file.size > ch.maxAttachmentBytes) throw new ApiError(413, 'payload_too_large', TEXT_TOO_LARGE);
      const fileName = (file.name || 'file').replace(/[\u0000-\u001f\u007f/\\]/g, '_').slice(0, 255);
      const contentType = MIME.test(file.type.toLowerCase()) ? file.type.toLowerCase() : 'application/octet-stream';
      const id = randomUUID();
      ch.files.set(id, { bytes: Buffer.from(await file.arrayBuffer()), contentType, fileName });
      return { id, url: `/api/v1/attachments/${id}`, fileName, contentType, size: file.size };
    };

    svc.router.add(
      // Channels
      { method: 'GET', path: '/api/v1/channels/:channelId/messages', auth: true, handler: (ctx) => history(ctx, channelFor(ctx).id) },
      {
        method: 'POST',
        path: '/api/v1/channels/:channelId/messages',
        auth: true,
        handler: async (ctx) => {
          const channel = channelFor(ctx);
          const sent = compose(ctx, channel.id);
          const m = ch.view(sent.m);
          if (sent.repeat) return reply(200, m);
          c.publish(channel.serverId, 'server.message_created', { message: m });
          await holdReply();
          return reply(201, m);
        },
      },
      {
        method: 'PATCH',
        path: '/api/v1/channels/:channelId/messages/:messageId',
        auth: true,
        handler: (ctx) => {
          const channel = channelFor(ctx);
          const m = messageIn(channel.id, ctx.params.messageId);
          if (m.authorId !== me(ctx).id) throw forbidden('not_author', 'لا يمكنك تعديل رسالة غيرك.');
          const content = readContent(object(ctx.body));
          if (!content.trim() && m.attachments.length === 0) throw badRequest('empty_message', 'A message needs text or an attachment');
          m.content = content;
          m.editedAt = new Date().toISOString();
          const view = ch.view(m);
          c.publish(channel.serverId, 'server.message_updated', { message: view });
          return view;
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/channels/:channelId/messages/:messageId',
        auth: true,
        handler: (ctx) => {
          const channel = channelFor(ctx);
          const m = messageIn(channel.id, ctx.params.messageId);
          if (!mayDelete(m, me(ctx).id, channel.serverId)) throw forbidden('missing_permission', 'ليست لديك صلاحية لحذف هذه الرسالة.');
          ch.messages.set(
            channel.id,
            ch.list(channel.id).filter((x) => x !== m),
          );
          c.publish(channel.serverId, 'server.message_deleted', { messageId: m.id, channelId: channel.id });
          return noContent();
        },
      },
      {
        method: 'POST',
        path: '/api/v1/channels/:channelId/messages/:messageId/reactions',
        auth: true,
        handler: (ctx) => {
          const channel = channelFor(ctx);
          const m = messageIn(channel.id, ctx.params.messageId);
          const reactions = react(ctx, m, optionalString(object(ctx.body), 'emoji', MAX_EMOJI) ?? '', true);
          c.publish(channel.serverId, 'server.message_reaction_updated', { messageId: m.id, reactions });
          return reactions;
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/channels/:channelId/messages/:messageId/reactions/:emoji',
        auth: true,
        handler: (ctx) => {
          const channel = channelFor(ctx);
          const m = messageIn(channel.id, ctx.params.messageId);
          const reactions = react(ctx, m, ctx.params.emoji, false);
          c.publish(channel.serverId, 'server.message_reaction_updated', { messageId: m.id, reactions });
          return reactions;
        },
      },
      {
        method: 'POST',
        path: '/api/v1/channels/:channelId/read',
        auth: true,
        handler: (ctx) => {
          const channel = channelFor(ctx);
          const id = ctx.body === undefined ? undefined : optionalString(object(ctx.body), 'lastReadMessageId', 128);
          if (id) ch.readMarkers.set(`${me(ctx).id}|${channel.id}`, id);
          return noContent();
        },
      },
      { method: 'POST', path: '/api/v1/channels/:channelId/attachments', auth: true, handler: async (ctx) => (channelFor(ctx), reply(201, await upload(ctx))) },

      // Direct-message threads: the same, towards both peers' sockets
      { method: 'GET', path: '/api/v1/dms/:threadId/messages', auth: true, handler: (ctx) => ({ messages: ch.page(threadFor(ctx).id, 200).messages }) },
      {
        method: 'POST',
        path: '/api/v1/dms/:threadId/messages',
        auth: true,
        handler: async (ctx) => {
          const t = threadFor(ctx);
          const sent = compose(ctx, t.id);
          const m = ch.view(sent.m);
          if (sent.repeat) return reply(200, m);
          t.lastMessageAt = m.createdAt as string;
          toThread(t, 'server.dm_message_created', { threadId: t.id, message: m });
          await holdReply();
          return reply(201, m);
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/dms/:threadId/messages/:messageId',
        auth: true,
        handler: (ctx) => {
          const t = threadFor(ctx);
          const m = messageIn(t.id, ctx.params.messageId);
          if (!mayDelete(m, me(ctx).id, null)) throw forbidden('missing_permission', 'ليست لديك صلاحية لحذف هذه الرسالة.');
          ch.messages.set(
            t.id,
            ch.list(t.id).filter((x) => x !== m),
          );
          toThread(t, 'server.message_deleted', { messageId: m.id, channelId: t.id });
          return noContent();
        },
      },
      {
        method: 'POST',
        path: '/api/v1/dms/:threadId/messages/:messageId/reactions',
        auth: true,
        handler: (ctx) => {
          const t = threadFor(ctx);
          const m = messageIn(t.id, ctx.params.messageId);
          const reactions = react(ctx, m, optionalString(object(ctx.body), 'emoji', MAX_EMOJI) ?? '', true);
          toThread(t, 'server.message_reaction_updated', { messageId: m.id, reactions });
          return reactions;
        },
      },
      {
        method: 'DELETE',
        path: '/api/v1/dms/:threadId/messages/:messageId/reactions/:emoji',
        auth: true,
        handler: (ctx) => {
          const t = threadFor(ctx);
          const m = messageIn(t.id, ctx.params.messageId);
          const reactions = react(ctx, m, ctx.params.emoji, false);
          toThread(t, 'server.message_reaction_updated', { messageId: m.id, reactions });
          return reactions;
        },
      },
      { method: 'POST', path: '/api/v1/dms/:threadId/attachments', auth: true, handler: async (ctx) => (threadFor(ctx), reply(201, await upload(ctx))) },

      // Files: unguessable ids, no credentials (an <img> sends none)
      {
        method: 'GET',
        path: '/api/v1/attachments/:id',
        handler: (ctx) => {
          const file = ch.files.get(ctx.params.id);
          if (!file) throw notFound('الملف غير موجود.');
          return new RawReply(200, fileHeaders(file), file.bytes);
        },
      },
    );

    // Typing goes to the other followers of the channel's server, and only from its members.
    svc.hub.onClientFrame('client.typing_start', (conn, payload) => {
      const channelId = payload.channelId;
      if (typeof channelId !== 'string') return;
      const channel = c.channels.get(channelId);
      const user: UserRecord | undefined = svc.store.users.get(conn.userId);
      if (!channel || !user || !c.membership(channel.serverId, user.id)) return;
      svc.hub.broadcast(
        'server.typing_indicator',
        { channelId, userId: user.id, displayName: user.displayName },
        { filter: c.subscribed(channel.serverId), exceptUserId: user.id },
      );
    });

    svc.controlRouter.add(
      {
        method: 'POST',
        path: '/chat/reply-delay',
        handler: ({ body }) => {
          const f = object(body);
          ch.replyDelay = { count: optionalNumber(f, 'count') ?? 1, ms: optionalNumber(f, 'ms') ?? 500 };
          return noContent();
        },
      },
      {
        method: 'POST',
        path: '/chat/attachment-limit',
        handler: ({ body }) => {
          const bytes = optionalNumber(object(body), 'bytes');
          if (bytes === undefined || bytes < 0) throw badRequest('invalid_field', '"bytes" must be a number');
          ch.maxAttachmentBytes = bytes;
          return noContent();
        },
      },
      {
        method: 'GET',
        path: '/chat/read-markers',
        handler: () => Object.fromEntries(ch.readMarkers),
      },
    );

    // {messages: [{channel | thread, author, content?, count?, replyTo?, startAt?}]}: history for tests and benchmarks.
    svc.addSeeder('messages', (_svc, data) => {
      if (!Array.isArray(data)) throw badRequest('invalid_seed', '"messages" must be a list');
      return data.map((entry) => {
        const f = object(entry, 'A seeded message');
        const id = optionalString(f, 'channel', 128) ?? optionalString(f, 'thread', 128);
        if (!id || !(c.channels.has(id) || s.threads.has(id))) throw badRequest('invalid_seed', 'A seeded message needs a known "channel" or "thread"');
        const author = svc.store.userByName(String(f.author ?? ''));
        if (!author) throw badRequest('invalid_seed', `No user ${String(f.author)}`);
        const count = Math.max(1, Math.min(100_000, Math.floor(optionalNumber(f, 'count') ?? 1)));
        const content = optionalString(f, 'content', MAX_CONTENT) ?? 'message';
        const start = Date.parse(optionalString(f, 'startAt', 64) ?? new Date(Date.now() - count * 1000).toISOString());
        const ids: string[] = [];
        for (let i = 0; i < count; i++) {
          const text = count > 1 ? `${content} ${i + 1}` : content;
          ids.push(ch.add(id, author.id, text, null, [], new Date(start + i * 1000)).id);
        }
        return { count, first: ids[0], last: ids.at(-1) };
      });
    });
  },
});
