import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { Client, start, type Harness } from './helpers.ts';

let h: Harness;
before(async () => {
  h = await start();
});
after(() => h.close());
beforeEach(() => h.control('POST', '/reset'));

const connect = (token: string): Promise<Client> => h.connect(token);

/** Waits until the service has taken the frames sent so far. */
const settle = (c: Client): Promise<void> => h.settle(c);

async function owner(name = 'owner') {
  const a = await h.register(name);
  const server = (await h.api('POST', '/api/v1/servers', { token: a.accessToken, body: { name: 'Guild', iconColor: '#3B82F6' } })).body;
  return { a, server };
}

async function join(token: string, serverId: string, ownerToken: string) {
  const { code } = (await h.api('POST', `/api/v1/servers/${serverId}/invites`, { token: ownerToken, body: {} })).body;
  return h.api('POST', `/api/v1/invites/${code}/join`, { token });
}

describe('servers and channels', () => {
  it('creates a server with its owner holding every bit and two default channels', async () => {
    const { a, server } = await owner();
    assert.equal(server.ownerId, a.user.id);
    assert.equal(server.rolePermissions, 2047);
    const list = (await h.api('GET', '/api/v1/servers', { token: a.accessToken })).body;
    assert.deepEqual(
      list.map((s: any) => s.id),
      [server.id],
    );
    const channels = (await h.api('GET', `/api/v1/servers/${server.id}/channels`, { token: a.accessToken })).body;
    assert.deepEqual(
      channels.map((c: any) => [c.kind, c.position]),
      [
        ['text', 1],
        ['voice', 2],
      ],
    );
  });

  it('refuses bad input with a message and creates nothing', async () => {
    const { a, server } = await owner();
    const cases: Array<[string, string, unknown, number]> = [
      ['POST', '/api/v1/servers', { name: '  ' }, 400],
      ['POST', '/api/v1/servers', { name: 'x', iconColor: 'red;background:url(x)' }, 400],
      ['POST', `/api/v1/servers/${server.id}/channels`, { name: 'x', kind: 'video' }, 400],
      ['POST', `/api/v1/servers/${server.id}/channels`, { name: 'x', maxParticipants: -1 }, 400],
      ['POST', `/api/v1/servers/nope/channels`, { name: 'x' }, 404],
    ];
    for (const [method, path, body, status] of cases) {
      const res = await h.api(method, path, { token: a.accessToken, body });
      assert.equal(res.status, status, `${path} ${JSON.stringify(body)}`);
      assert.ok(res.body.message, 'has a message');
    }
    assert.equal((await h.api('GET', '/api/v1/servers', { token: a.accessToken })).body.length, 1);
  });

  it('enforces the permission bits the client only hides', async () => {
    const { a, server } = await owner();
    const b = await h.register('bob');
    const c = await h.register('cara');
    assert.equal((await join(b.accessToken, server.id, a.accessToken)).body.rolePermissions, 96);
    await join(c.accessToken, server.id, a.accessToken);
    const channels = (await h.api('GET', `/api/v1/servers/${server.id}/channels`, { token: a.accessToken })).body;
    const cases: Array<[string, string, unknown]> = [
      ['POST', `/api/v1/servers/${server.id}/channels`, { name: 'x', kind: 'text' }],
      ['DELETE', `/api/v1/channels/${channels[0].id}`, undefined],
      ['POST', `/api/v1/servers/${server.id}/members/${c.user.id}/kick`, undefined],
      ['POST', `/api/v1/servers/${server.id}/members/${c.user.id}/ban`, { reason: 'r' }],
    ];
    for (const [method, path, body] of cases) {
      const res = await h.api(method, path, { token: b.accessToken, body });
      assert.equal(res.status, 403, path);
      assert.equal(res.body.message, 'ليست لديك صلاحية للقيام بذلك.');
    }
    assert.equal((await h.api('GET', `/api/v1/servers/${server.id}/members`, { token: a.accessToken })).body.length, 3);
    const kickOwner = await h.api('POST', `/api/v1/servers/${server.id}/members/${a.user.id}/kick`, { token: a.accessToken });
    assert.equal(kickOwner.status, 403);
  });

  it('keeps non-members out of a server', async () => {
    const { server } = await owner();
    const b = await h.register('bob');
    for (const path of ['channels', 'members']) {
      assert.equal((await h.api('GET', `/api/v1/servers/${server.id}/${path}`, { token: b.accessToken })).status, 404);
    }
  });

  it('seeds channels in a given order and members without a join date', async () => {
    await h.control('POST', '/seed', {
      users: [
        { username: 'o', password: 'password123' },
        { username: 'old', password: 'password123' },
      ],
    });
    const seeded = await h.control('POST', '/seed', {
      servers: [
        {
          name: 'S',
          owner: 'o',
          members: [{ username: 'old', permissions: 2 }],
          channels: [
            { name: 'b', position: 2 },
            { name: 'a', position: 1 },
          ],
        },
      ],
      undated: ['old'],
    });
    const [{ server, channels }] = seeded.servers;
    assert.deepEqual(
      channels.map((c: any) => [c.name, c.position]),
      [
        ['b', 2],
        ['a', 1],
      ],
    );
    const login = (await h.api('POST', '/api/v1/auth/login', { body: { username: 'old', password: 'password123' } })).body;
    const members = (await h.api('GET', `/api/v1/servers/${server.id}/members`, { token: login.accessToken })).body;
    assert.equal(members.find((m: any) => m.username === 'old').createdAt, undefined);
    assert.ok(members.find((m: any) => m.username === 'o').createdAt);
    const res = await h.api('POST', `/api/v1/servers/${server.id}/channels`, { token: login.accessToken, body: { name: 'ok' } });
    assert.equal(res.status, 201, 'the ManageChannels bit is enough');
  });
});

describe('invites', () => {
  it('joins by code; unknown, spent and expired codes are 404 with a message; banned users are refused', async () => {
    const { a, server } = await owner();
    const [b, c, d] = [await h.register('bob'), await h.register('cara'), await h.register('dana')];
    const once = (await h.api('POST', `/api/v1/servers/${server.id}/invites`, { token: a.accessToken, body: { maxUses: 1, expiresInHours: 24 } })).body;
    assert.match(once.code, /^[A-Za-z0-9]+$/);
    const joined = await h.api('POST', `/api/v1/invites/${once.code}/join`, { token: b.accessToken });
    assert.deepEqual([joined.status, joined.body.id], [200, server.id]);
    for (const code of [once.code, 'NOPE']) {
      const res = await h.api('POST', `/api/v1/invites/${code}/join`, { token: c.accessToken });
      assert.equal(res.status, 404, code);
      assert.equal(res.body.message, 'كود الدعوة غير صالح أو منتهي الصلاحية.');
    }
    assert.equal((await h.api('POST', `/api/v1/servers/${server.id}/members/${d.user.id}/ban`, { token: a.accessToken, body: { reason: 'x' } })).status, 204);
    const banned = await join(d.accessToken, server.id, a.accessToken);
    assert.equal(banned.status, 403);
    assert.equal(banned.body.message, 'تم حظرك من هذا القورفل.');
  });
});

describe('subscriptions', () => {
  it('sends server frames only to subscribed members', async () => {
    const { a, server } = await owner();
    const b = await h.register('bob');
    const outsider = await h.register('eve');
    await join(b.accessToken, server.id, a.accessToken);
    const [cb, cLate, cEve] = [await connect(b.accessToken), await connect(b.accessToken), await connect(outsider.accessToken)];
    cb.send('client.subscribe_server', { serverId: server.id });
    cEve.send('client.subscribe_server', { serverId: server.id });
    await settle(cb);
    await settle(cEve);

    const made = (
      await h.api('POST', `/api/v1/servers/${server.id}/channels`, {
        token: a.accessToken,
        body: { name: 'news', kind: 'text', position: 3, maxParticipants: 25 },
      })
    ).body;
    assert.deepEqual((await cb.next('server.channel_created')).payload, { serverId: server.id, channel: made });
    await h.api('DELETE', `/api/v1/channels/${made.id}`, { token: a.accessToken });
    assert.deepEqual((await cb.next('server.channel_deleted')).payload, { channelId: made.id });
    assert.equal(cLate.has('server.channel_created'), false, 'a socket that did not subscribe sees nothing');
    assert.equal(cEve.has('server.channel_created'), false, 'a non-member cannot subscribe');
    assert.deepEqual((await h.control('GET', '/sockets')).find((s: any) => s.username === 'eve').subscriptions, []);

    const c = await h.register('cara');
    await join(c.accessToken, server.id, a.accessToken);
    assert.equal((await cb.next('server.member_joined')).payload.member.username, 'cara');

    await h.api('POST', `/api/v1/servers/${server.id}/members/${b.user.id}/kick`, { token: a.accessToken });
    assert.deepEqual((await cLate.next('server.member_removed')).payload, { serverId: server.id, userId: b.user.id });
    await h.api('POST', `/api/v1/servers/${server.id}/channels`, { token: a.accessToken, body: { name: 'after' } });
    await settle(cb);
    assert.equal(cb.has('server.channel_created'), false, 'a kicked member hears nothing more');
    assert.equal((await h.api('GET', `/api/v1/servers/${server.id}/channels`, { token: b.accessToken })).status, 404);
    for (const x of [cb, cLate, cEve]) x.close();
  });
});

describe('a deleted server', () => {
  it("tells its members on every socket, subscribed or not, when the owner's account goes; others hear nothing", async () => {
    const { a, server } = await owner();
    const [b, eve] = [await h.register('bob'), await h.register('eve')];
    await join(b.accessToken, server.id, a.accessToken);
    const [following, other, stranger] = [await connect(b.accessToken), await connect(b.accessToken), await connect(eve.accessToken)];
    following.send('client.subscribe_server', { serverId: server.id });
    await settle(following);
    assert.equal((await h.api('DELETE', '/api/v1/users/me', { token: a.accessToken })).status, 204);
    await h.settle(following, other, stranger);
    assert.deepEqual(
      [following, other, stranger].map((c) => c.has('server.server_deleted')),
      [true, true, false],
    );
    assert.deepEqual((await other.next('server.server_deleted')).payload, { serverId: server.id });
    assert.deepEqual((await h.api('GET', '/api/v1/servers', { token: b.accessToken })).body, []);
    for (const x of [following, other, stranger]) x.close();
  });
});

describe('who hears about a user', () => {
  it('presence and profile changes reach friends and the subscribed members of a shared server only', async () => {
    const { a, server } = await owner();
    const [b, eve] = [await h.register('bob'), await h.register('eve')];
    await join(b.accessToken, server.id, a.accessToken);
    const [ca, ce] = [await connect(a.accessToken), await connect(eve.accessToken)];
    ca.send('client.subscribe_server', { serverId: server.id });
    await settle(ca);
    const cb = await connect(b.accessToken);
    assert.deepEqual((await ca.next('server.presence_updated')).payload, { userId: b.user.id, online: true });
    await h.api('PATCH', '/api/v1/users/me', { token: b.accessToken, body: { displayName: 'Bobby' } });
    assert.equal((await ca.next('server.user_profile_updated')).payload.user.displayName, 'Bobby');
    await settle(ce);
    assert.equal(ce.has('server.presence_updated') || ce.has('server.user_profile_updated'), false, 'a stranger hears nothing');
    for (const x of [ca, cb, ce]) x.close();
  });
});

describe('friends and direct messages', () => {
  it('sends, lists, accepts, declines, withdraws and removes', async () => {
    const [a, b, c] = [await h.register('ana'), await h.register('ben'), await h.register('cleo')];
    const cb = await connect(b.accessToken);
    const ca = await connect(a.accessToken);
    const api = (u: typeof a, method: string, path: string, body?: unknown) => h.api(method, `/api/v1${path}`, { token: u.accessToken, body });

    const unknown = await api(a, 'POST', '/friends/requests', { username: 'ghost' });
    assert.deepEqual([unknown.status, unknown.body.message], [404, 'المستخدم غير موجود.']);
    assert.equal((await api(a, 'POST', '/friends/requests', { username: 'ana' })).status, 400);

    const sent = (await api(a, 'POST', '/friends/requests', { username: 'BEN' })).body;
    await cb.next('server.friend_request_received');
    assert.equal((await api(a, 'POST', '/friends/requests', { username: 'ben' })).status, 409);
    assert.deepEqual(
      (await api(b, 'GET', '/friends/requests')).body.incoming.map((r: any) => r.sender.username),
      ['ana'],
    );
    assert.deepEqual(
      (await api(a, 'GET', '/friends/requests')).body.outgoing.map((r: any) => r.receiver.username),
      ['ben'],
    );
    assert.equal((await api(a, 'POST', `/friends/requests/${sent.id}/accept`)).status, 404, 'only the receiver accepts');
    assert.equal((await api(b, 'POST', `/friends/requests/${sent.id}/accept`)).status, 204);
    await ca.next('server.friend_request_accepted');
    const friends = (await api(a, 'GET', '/friends')).body;
    assert.deepEqual(
      friends.map((f: any) => [f.user.username, f.online]),
      [['ben', true]],
    );
    assert.equal((await api(a, 'GET', '/friends/requests')).body.outgoing.length, 0);

    const toCleo = (await api(a, 'POST', '/friends/requests', { username: 'cleo' })).body;
    assert.equal((await api(a, 'POST', `/friends/requests/${toCleo.id}/decline`)).status, 204, 'withdraw');
    const again = (await api(a, 'POST', '/friends/requests', { username: 'cleo' })).body;
    assert.equal((await api(c, 'POST', `/friends/requests/${again.id}/decline`)).status, 204, 'decline');
    assert.equal((await api(c, 'GET', '/friends/requests')).body.incoming.length, 0);

    assert.equal((await api(a, 'DELETE', `/friends/${b.user.id}`)).status, 204);
    assert.equal((await api(b, 'GET', '/friends')).body.length, 0);
    assert.equal((await api(a, 'DELETE', `/friends/${b.user.id}`)).status, 404);
    ca.close();
    cb.close();
  });

  it('opens one thread per pair by username and refuses unknown users', async () => {
    const [a, b] = [await h.register('ana'), await h.register('ben')];
    const first = (await h.api('POST', '/api/v1/dms', { token: a.accessToken, body: { targetUsername: 'ben' } })).body;
    assert.equal(first.peerUsername, 'ben');
    const back = (await h.api('POST', '/api/v1/dms', { token: b.accessToken, body: { targetUsername: 'Ana' } })).body;
    assert.deepEqual([back.id, back.peerUsername], [first.id, 'ana']);
    assert.deepEqual(
      (await h.api('GET', '/api/v1/dms', { token: b.accessToken })).body.map((t: any) => t.id),
      [first.id],
    );
    const missing = await h.api('POST', '/api/v1/dms', { token: a.accessToken, body: { targetUsername: 'ghost' } });
    assert.deepEqual([missing.status, missing.body.message], [404, 'المستخدم غير موجود.']);
  });
});

describe('test control for the community routes', () => {
  it('delays a route and fails it with a chosen body', async () => {
    const a = await h.register('ana');
    await h.control('POST', '/delay', { path: '/api/v1/servers', ms: 150 });
    const t0 = Date.now();
    await h.api('GET', '/api/v1/servers', { token: a.accessToken });
    assert.ok(Date.now() - t0 >= 140);

    await h.control('POST', '/fail', { path: '/api/v1/servers', status: 502, raw: 'Bad Gateway' });
    const res = await fetch(`${h.base}/api/v1/servers`, { headers: { Authorization: `Bearer ${a.accessToken}` } });
    assert.deepEqual([res.status, await res.text()], [502, 'Bad Gateway']);
    await h.control('POST', '/fail', { path: '/api/v1/servers', status: 500, raw: '' });
    assert.equal(await (await fetch(`${h.base}/api/v1/servers`)).text(), '');
    await h.control('POST', '/fail', { path: '/api/v1/servers', status: 200, body: { not: 'a list' } });
    assert.deepEqual((await h.api('GET', '/api/v1/servers', { token: a.accessToken })).body, { not: 'a list' });
  });

  it('generates large servers for benchmarks', async () => {
    await h.control('POST', '/seed', { users: [{ username: 'o', password: 'password123' }] });
    const [{ server, channels }] = (
      await h.control('POST', '/seed', {
        servers: [{ name: 'Big', owner: 'o', channels: [], generate: { members: 50, channels: 40, categories: 20, prefix: 'big' } }],
      })
    ).servers;
    assert.equal(channels.length, 40);
    assert.equal(new Set(channels.map((c: any) => c.name.split('-')[0])).size, 20);
    const login = (await h.api('POST', '/api/v1/auth/login', { body: { username: 'big_7', password: 'password123' } })).body;
    assert.equal((await h.api('GET', `/api/v1/servers/${server.id}/members`, { token: login.accessToken })).body.length, 51);
  });
});
