import { badRequest, notFound } from '../errors.ts';
import type { Audience } from '../hub.ts';
import { noContent } from '../router.ts';
import type { Area } from '../area.ts';
import type { Service } from '../service.ts';
import { object, optionalBool, optionalNumber, optionalString, requiredString, type Fields } from '../validate.ts';

/** The users named by `userId` or `username`; no name means everyone. */
function audience(svc: Service, f: Fields): Audience {
  const userId = optionalString(f, 'userId', 128);
  const username = optionalString(f, 'username', 64);
  if (userId) {
    if (!svc.store.users.has(userId)) throw notFound(`No user ${userId}`);
    return { userIds: [userId] };
  }
  if (username) {
    const user = svc.store.userByName(username);
    if (!user) throw notFound(`No user ${username}`);
    return { userIds: [user.id] };
  }
  return {};
}

/** The most frames one burst of `POST /frames` pushes. */
const MAX_BURST = 100_000;

function closeCode(f: Fields): number {
  const code = optionalNumber(f, 'code') ?? 1012;
  if (!(code === 1000 || (code >= 1001 && code <= 1014 && ![1004, 1005, 1006].includes(code)) || (code >= 3000 && code <= 4999))) {
    throw badRequest('invalid_close_code', `${code} cannot be sent as a close code; use "terminate" for an abnormal drop`);
  }
  return code;
}

/** Routes that let tests steer the service; mounted under /__control. */
export const control: Area = {
  name: 'control',
  install(svc) {
    svc.controlRouter.add(
      { method: 'POST', path: '/reset', handler: () => (svc.reset(), noContent()) },
      { method: 'POST', path: '/seed', handler: ({ body }) => svc.seed(object(body)) },
      {
        method: 'GET',
        path: '/requests',
        handler: ({ query }) => {
          const prefix = query.get('path') ?? '';
          const since = Number(query.get('since') ?? 0);
          return svc.requests.filter((r) => r.seq > since && r.path.startsWith(prefix));
        },
      },
      { method: 'DELETE', path: '/requests', handler: () => ((svc.requests.length = 0), noContent()) },
      {
        method: 'POST',
        path: '/fail',
        handler: ({ body }) => {
          const f = object(body);
          const count = optionalNumber(f, 'count') ?? 1;
          const status = optionalNumber(f, 'status') ?? 500;
          if (!Number.isInteger(count) || count < 1) throw badRequest('invalid_field', '"count" must be a positive integer');
          // A chosen body may also come with a success status (a reply of the wrong shape).
          const lowest = f.body !== undefined || f.raw !== undefined ? 200 : 400;
          if (!Number.isInteger(status) || status < lowest || status > 599) throw badRequest('invalid_field', `"status" must be ${lowest} to 599`);
          const rule = {
            remaining: count,
            status,
            code: optionalString(f, 'code', 64) ?? 'injected_failure',
            message: optionalString(f, 'message', 512) ?? 'Injected failure',
            method: optionalString(f, 'method', 10)?.toUpperCase(),
            path: optionalString(f, 'path', 512),
            drop: optionalBool(f, 'drop'),
            body: f.body,
            raw: optionalString(f, 'raw', 64 * 1024),
          };
          svc.failures.push(rule);
          return rule;
        },
      },
      { method: 'GET', path: '/fail', handler: () => svc.failures },
      {
        // Holds the next `count` matching requests back by `ms` milliseconds.
        method: 'POST',
        path: '/delay',
        handler: ({ body }) => {
          const f = object(body);
          const count = optionalNumber(f, 'count') ?? 1;
          const ms = optionalNumber(f, 'ms') ?? 0;
          if (!Number.isInteger(count) || count < 1) throw badRequest('invalid_field', '"count" must be a positive integer');
          if (!Number.isInteger(ms) || ms < 0 || ms > 120_000) throw badRequest('invalid_field', '"ms" must be 0 to 120000');
          const rule = { remaining: count, ms, method: optionalString(f, 'method', 10)?.toUpperCase(), path: optionalString(f, 'path', 512) };
          svc.delays.push(rule);
          return rule;
        },
      },
      { method: 'DELETE', path: '/delay', handler: () => ((svc.delays = []), noContent()) },
      { method: 'DELETE', path: '/fail', handler: () => ((svc.failures = []), noContent()) },
      {
        method: 'POST',
        path: '/min-version',
        handler: ({ body }) => {
          svc.settings.minClientVersion = requiredString(object(body), 'version', 64);
          return { minClientVersion: svc.settings.minClientVersion };
        },
      },
      {
        method: 'POST',
        path: '/tokens/expire',
        handler: ({ body }) => {
          const f = body === undefined ? {} : object(body);
          const ids = audience(svc, f).userIds;
          const userId = ids ? [...ids][0] : undefined;
          const refresh = optionalBool(f, 'refresh') === true;
          return {
            accessTokens: svc.store.expireAccess(userId),
            refreshTokens: refresh ? svc.store.expireRefresh(userId) : 0,
          };
        },
      },
      {
        method: 'GET',
        path: '/sockets',
        handler: () =>
          svc.hub.connections().map((c) => ({
            id: c.id,
            userId: c.userId,
            username: c.userId ? (svc.store.users.get(c.userId)?.username ?? null) : null,
            version: c.version,
            subscriptions: [...c.subscriptions],
            openedAt: c.openedAt,
          })),
      },
      {
        // Closes sockets with a code, or with "terminate" drops them without a close frame (the client sees 1006).
        method: 'POST',
        path: '/sockets/close',
        handler: ({ body }) => {
          const f = body === undefined ? {} : object(body);
          const target = audience(svc, f);
          if (optionalBool(f, 'terminate')) {
            const conns = target.userIds ? svc.hub.select(target) : svc.hub.connections();
            for (const c of conns) c.ws.terminate();
            return { closed: conns.length };
          }
          return { closed: svc.hub.close(closeCode(f), optionalString(f, 'reason', 120) ?? '', target) };
        },
      },
      {
        // Pushes a service frame, or with "raw" any text, or with "frames" a burst of frames one
        // message each, in their order, to the named user's sockets or to all.
        method: 'POST',
        path: '/frames',
        handler: ({ body }) => {
          const f = object(body);
          const conns = svc.hub.select(audience(svc, f));
          const raw = optionalString(f, 'raw', 1024 * 1024);
          if (raw !== undefined) return { delivered: conns.filter((c) => svc.hub.sendRaw(c, raw)).length };
          if (f.frames !== undefined) {
            if (!Array.isArray(f.frames) || f.frames.length > MAX_BURST)
              throw badRequest('invalid_frames', `"frames" must be a list of at most ${MAX_BURST} frames`);
            const burst = f.frames.map((x, i) => {
              const one = object(x, `frames[${i}]`);
              return { type: requiredString(one, 'type', 128), payload: one.payload === undefined ? {} : one.payload };
            });
            let delivered = 0;
            for (const c of conns) if (burst.every((b) => svc.hub.send(c, b.type, b.payload))) delivered++;
            return { delivered, frames: burst.length };
          }
          const type = requiredString(f, 'type', 128);
          const payload = f.payload === undefined ? {} : f.payload;
          return { delivered: conns.filter((c) => svc.hub.send(c, type, payload)).length };
        },
      },
      {
        method: 'GET',
        path: '/frames',
        handler: ({ query }) => {
          const type = query.get('type');
          return svc.hub.received.filter((r) => !type || (r.frame as { type?: unknown })?.type === type);
        },
      },
      { method: 'DELETE', path: '/frames', handler: () => ((svc.hub.received.length = 0), noContent()) },
    );
  },
};
