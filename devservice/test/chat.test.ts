import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { Client, start, type Harness } from './helpers.ts';
import { CLIENT_VERSION } from '../../shared/project.ts';
import { chatOf } from '../src/areas/chat.ts';

let h: Harness;
before(async () => {
  h = await start();
});
after(() => h.close());
beforeEach(() => h.control('POST', '/reset'));

async function connect(token: string, serverId?: string): Promise<Client> {
  const c = await h.connect(token);
  if (serverId) {
    c.send('client.subscribe_server', { serverId });
    await h.settle(c);
  }
  return c;
}

/** An owner, a plain member, a moderator and an outsider around one server and its text channel. */
async function world() {
  const users: Record<string, any> = {};
  const out = {} as { olga: any; max: any; mod: any; out: any };
  for (const n of ['olga', 'max', 'mod', 'out']) users[n] = await h.register(n);
  const [seeded] = (
    await h.control('POST', '/seed', {
      servers: [
        { name: 'G', owner: 'olga', members: [{ username: 'max' }, { username: 'mod', permissions: 4 }], channels: [{ name: 'general', kind: 'text' }] },
      ],
    })
  ).servers;
  Object.assign(out, users);
  return { ...out, serverId: seeded.server.id as string, channelId: seeded.channels[0].id as string };
}

const send = (token: string, channelId: string, body: unknown) => h.api('POST', `/api/v1/channels/${channelId}/messages`, { token, body });

describe('channel messages', () => {
  it('pages 50 newest first with a cursor to the end, without repeats', async () => {
    const w = await world();
    await h.control('POST', '/seed', { messages: [{ channel: w.channelId, author: 'max', content: 'm', count: 120 }] });
    const seen: string[] = [];
    let query = '';
    const pages: number[] = [];
    for (;;) {
      const { body } = await h.api('GET', `/api/v1/channels/${w.channelId}/messages?limit=50${query}`, { token: w.olga.accessToken });
      pages.push(body.messages.length);
      seen.push(...body.messages.map((m: any) => m.content));
      if (!body.hasMore) {
        assert.equal(body.nextCursorId, undefined);
        break;
      }
      query = `&beforeCreatedAt=${encodeURIComponent(body.nextCursorCreatedAt)}&beforeId=${body.nextCursorId}`;
    }
    assert.deepEqual(pages, [50, 50, 20]);
    assert.equal(new Set(seen).size, 120);
    assert.equal(seen[0], 'm 120');
    assert.equal(seen.at(-1), 'm 1');
  });

  it('pages messages that share a millisecond by their order of arrival, each once', async () => {
    const cases: Array<[string, (w: Awaited<ReturnType<typeof world>>) => Promise<string[]>]> = [
      [
        '400 in one millisecond',
        async (w) => {
          const at = new Date('2026-01-01T10:00:00.000Z');
          return Array.from({ length: 400 }, (_, i) => chatOf(h.svc).add(w.channelId, w.max.user.id, `m ${i}`, null, [], at).id);
        },
      ],
      [
        '400 sent at once',
        async (w) => {
          const sent = await Promise.all(Array.from({ length: 400 }, (_, i) => send(w.max.accessToken, w.channelId, { content: `m ${i}` })));
          assert.ok(sent.every((r) => r.status === 201));
          return chatOf(h.svc)
            .list(w.channelId)
            .map((m) => m.id);
        },
      ],
    ];
    for (const [name, make] of cases) {
      await h.control('POST', '/reset');
      const w = await world();
      const arrived = await make(w);
      const seen: string[] = [];
      let query = '';
      for (let pages = 0; pages < 100; pages++) {
        const { body } = await h.api('GET', `/api/v1/channels/${w.channelId}/messages?limit=7${query}`, { token: w.olga.accessToken });
        seen.push(...body.messages.map((m: any) => m.id));
        if (!body.hasMore) break;
        query = `&beforeCreatedAt=${encodeURIComponent(body.nextCursorCreatedAt)}&beforeId=${body.nextCursorId}`;
        // The cursor's own message goes between two pages: the next page still starts right before it.
        if (pages === 3)
          assert.equal((await h.api('DELETE', `/api/v1/channels/${w.channelId}/messages/${body.nextCursorId}`, { token: w.max.accessToken })).status, 204);
      }
      const deleted = arrived[arrived.length - 1 - 27];
      assert.deepEqual(seen, [...arrived].reverse(), name);
      assert.ok(seen.includes(deleted), `${name}: the cursor's message was served before it was deleted`);
    }
  });

  it('refuses bad paging and message input with a message', async () => {
    const w = await world();
    const cases: Array<[string, string, unknown, number]> = [
      ['GET', `/api/v1/channels/${w.channelId}/messages?limit=0`, undefined, 400],
      ['GET', `/api/v1/channels/${w.channelId}/messages?beforeId=x`, undefined, 400],
      ['GET', `/api/v1/channels/${w.channelId}/messages?beforeCreatedAt=soon&beforeId=x`, undefined, 400],
      ['POST', `/api/v1/channels/${w.channelId}/messages`, { content: '   ' }, 400],
      ['POST', `/api/v1/channels/${w.channelId}/messages`, { content: 'x', replyToId: 'nope' }, 400],
      ['POST', `/api/v1/channels/${w.channelId}/messages`, { content: 'x', attachments: [{ url: 'javascript:alert(1)' }] }, 400],
      ['POST', `/api/v1/channels/${w.channelId}/messages`, { content: 'x'.repeat(4001) }, 400],
    ];
    for (const [method, path, body, status] of cases) {
      const res = await h.api(method, path, { token: w.max.accessToken, body });
      assert.equal(res.status, status, `${method} ${path} ${JSON.stringify(body)?.slice(0, 80)}`);
      assert.ok(res.body.message);
    }
    const { body } = await h.api('GET', `/api/v1/channels/${w.channelId}/messages`, { token: w.max.accessToken });
    assert.equal(body.messages.length, 0);
  });

  it('keeps channels to the server members', async () => {
    const w = await world();
    assert.equal((await send(w.out.accessToken, w.channelId, { content: 'hi' })).status, 404);
    assert.equal((await h.api('GET', `/api/v1/channels/${w.channelId}/messages`, { token: w.out.accessToken })).status, 404);
  });

  it('sends with an embedded reply and broadcasts to the followers, sender included', async () => {
    const w = await world();
    const co = await connect(w.olga.accessToken, w.serverId);
    const cm = await connect(w.max.accessToken, w.serverId);
    const first = (await send(w.olga.accessToken, w.channelId, { content: 'hello' })).body;
    const res = await send(w.max.accessToken, w.channelId, { content: 'hi back', replyToId: first.id });
    assert.equal(res.status, 201);
    assert.equal(res.body.replyTo.id, first.id);
    assert.equal(res.body.replyTo.content, 'hello');
    for (const c of [co, cm]) {
      assert.equal((await c.next('server.message_created')).payload.message.id, first.id);
      assert.equal((await c.next('server.message_created')).payload.message.id, res.body.id);
    }
    co.close();
    cm.close();
  });

  it('lets the author, a moderator or the owner delete, nobody else', async () => {
    const w = await world();
    const cases: Array<['out' | 'max' | 'mod' | 'olga', number]> = [
      ['out', 404],
      ['max', 403],
      ['mod', 204],
      ['olga', 204],
      ['olga', 404],
    ];
    const m1 = (await send(w.olga.accessToken, w.channelId, { content: 'by olga' })).body;
    const m2 = (await send(w.mod.accessToken, w.channelId, { content: 'by mod' })).body;
    const ids = [m1.id, m1.id, m1.id, m2.id, m1.id];
    for (let i = 0; i < cases.length; i++) {
      const [who, status] = cases[i];
      const res = await h.api('DELETE', `/api/v1/channels/${w.channelId}/messages/${ids[i]}`, { token: w[who].accessToken });
      assert.equal(res.status, status, `${who} deleting #${i}`);
    }
    const mine = (await send(w.max.accessToken, w.channelId, { content: 'mine' })).body;
    assert.equal((await h.api('DELETE', `/api/v1/channels/${w.channelId}/messages/${mine.id}`, { token: w.max.accessToken })).status, 204);
  });

  it('adds and removes reactions with a percent-encoded emoji and answers the map', async () => {
    const w = await world();
    const m = (await send(w.olga.accessToken, w.channelId, { content: 'react' })).body;
    const path = `/api/v1/channels/${w.channelId}/messages/${m.id}/reactions`;
    assert.deepEqual((await h.api('POST', path, { token: w.max.accessToken, body: { emoji: '❤️' } })).body, { '❤️': [w.max.user.id] });
    assert.deepEqual((await h.api('POST', path, { token: w.olga.accessToken, body: { emoji: '❤️' } })).body, { '❤️': [w.max.user.id, w.olga.user.id] });
    assert.deepEqual((await h.api('DELETE', `${path}/${encodeURIComponent('❤️')}`, { token: w.max.accessToken })).body, { '❤️': [w.olga.user.id] });
    assert.deepEqual((await h.api('DELETE', `${path}/${encodeURIComponent('❤️')}`, { token: w.olga.accessToken })).body, {});
    assert.equal((await h.api('POST', path, { token: w.max.accessToken, body: { emoji: '' } })).status, 400);
  });

  it('relays typing to the other followers of the channel only', async () => {
    const w = await world();
    const co = await connect(w.olga.accessToken, w.serverId);
    const cm = await connect(w.max.accessToken, w.serverId);
    const cx = await connect(w.out.accessToken);
    cx.send('client.typing_start', { channelId: w.channelId });
    cm.send('client.typing_start', { channelId: w.channelId });
    assert.deepEqual((await co.next('server.typing_indicator')).payload, { channelId: w.channelId, userId: w.max.user.id, displayName: 'max' });
    await h.settle(co, cm, cx);
    assert.equal(cm.has('server.typing_indicator'), false);
    assert.equal(cx.has('server.typing_indicator'), false);
    assert.equal(co.has('server.typing_indicator'), false);
    for (const c of [co, cm, cx]) c.close();
  });

  it('keeps the read marker', async () => {
    const w = await world();
    const m = (await send(w.olga.accessToken, w.channelId, { content: 'x' })).body;
    assert.equal((await h.api('POST', `/api/v1/channels/${w.channelId}/read`, { token: w.max.accessToken, body: { lastReadMessageId: m.id } })).status, 204);
    assert.deepEqual(await h.control('GET', '/chat/read-markers'), { [`${w.max.user.id}|${w.channelId}`]: m.id });
  });
});

describe('attachments', () => {
  const upload = async (token: string, path: string, bytes: Uint8Array<ArrayBuffer>, name: string, type: string) => {
    const form = new FormData();
    form.append('file', new Blob([bytes], { type }), name);
    const res = await fetch(h.base + path, { method: 'POST', headers: { Authorization: `Bearer ${token}`, 'X-Client-Version': CLIENT_VERSION }, body: form });
    return { status: res.status, body: await res.json() };
  };

  it('stores a file and serves it back with its type, nosniff, and a download for non-media', async () => {
    const w = await world();
    const cases: Array<[string, string, string]> = [
      ['a.png', 'image/png', 'inline'],
      ['v.webm', 'audio/webm', 'inline'],
      ['x.svg', 'image/svg+xml', 'attachment'],
      ['page.html', 'text/html', 'attachment'],
      ['notes.pdf', 'application/pdf', 'attachment'],
    ];
    for (const [name, type, disposition] of cases) {
      const res = await upload(w.max.accessToken, `/api/v1/channels/${w.channelId}/attachments`, new Uint8Array([1, 2, 3]), name, type);
      assert.equal(res.status, 201);
      assert.equal(res.body.fileName, name);
      assert.equal(res.body.size, 3);
      const file = await fetch(h.base + res.body.url);
      assert.equal(file.headers.get('content-type'), type);
      assert.equal(file.headers.get('x-content-type-options'), 'nosniff');
      assert.ok(file.headers.get('content-disposition')!.startsWith(disposition), name);
      assert.deepEqual([...new Uint8Array(await file.arrayBuffer())], [1, 2, 3]);
    }
  });

  it('refuses a file over the limit with 413 and a message, and outsiders with 404', async () => {
    const w = await world();
    await h.control('POST', '/chat/attachment-limit', { bytes: 10 });
    const big = await upload(w.max.accessToken, `/api/v1/channels/${w.channelId}/attachments`, new Uint8Array(11), 'big.bin', 'application/octet-stream');
    assert.equal(big.status, 413);
    assert.ok(big.body.message);
    const out = await upload(w.out.accessToken, `/api/v1/channels/${w.channelId}/attachments`, new Uint8Array(1), 'a.png', 'image/png');
    assert.equal(out.status, 404);
    const json = await h.api('POST', `/api/v1/channels/${w.channelId}/attachments`, { token: w.max.accessToken, body: {} });
    assert.equal(json.status, 415);
  });
});

describe('direct messages', () => {
  it('lists and sends to both peers, with reactions and author-only deletion on the thread endpoints', async () => {
    const a = await h.register('ann');
    const b = await h.register('bob');
    const eve = await h.register('eve');
    const thread = (await h.api('POST', '/api/v1/dms', { token: a.accessToken, body: { targetUsername: 'bob' } })).body;
    const ca = await connect(a.accessToken);
    const cb = await connect(b.accessToken);
    const sent = await h.api('POST', `/api/v1/dms/${thread.id}/messages`, { token: a.accessToken, body: { content: 'psst' } });
    assert.equal(sent.status, 201);
    for (const c of [ca, cb]) assert.deepEqual((await c.next('server.dm_message_created')).payload, { threadId: thread.id, message: sent.body });
    const list = (await h.api('GET', `/api/v1/dms/${thread.id}/messages`, { token: b.accessToken })).body;
    assert.deepEqual(
      list.messages.map((m: any) => m.content),
      ['psst'],
    );
    assert.equal((await h.api('GET', `/api/v1/dms/${thread.id}/messages`, { token: eve.accessToken })).status, 404);
    const r = await h.api('POST', `/api/v1/dms/${thread.id}/messages/${sent.body.id}/reactions`, { token: b.accessToken, body: { emoji: '👍' } });
    assert.deepEqual(r.body, { '👍': [b.user.id] });
    assert.equal((await h.api('DELETE', `/api/v1/dms/${thread.id}/messages/${sent.body.id}`, { token: b.accessToken })).status, 403);
    assert.equal((await h.api('DELETE', `/api/v1/dms/${thread.id}/messages/${sent.body.id}`, { token: a.accessToken })).status, 204);
    assert.equal((await cb.next('server.message_deleted')).payload.messageId, sent.body.id);
    ca.close();
    cb.close();
  });

  it('a send repeated with its client key gets the stored message again, stored and broadcast once', async () => {
    const w = await world();
    const c = await connect(w.olga.accessToken, w.serverId);
    const first = await send(w.max.accessToken, w.channelId, { content: 'once', nonce: 'k-1' });
    assert.equal(first.status, 201);
    assert.equal(first.body.nonce, 'k-1');
    assert.equal((await c.next('server.message_created')).payload.message.nonce, 'k-1');
    // The repeat is answered with the same message, whatever it carries, and nothing is broadcast.
    const again = await send(w.max.accessToken, w.channelId, { content: 'changed', replyToId: 'gone', nonce: 'k-1' });
    assert.equal(again.status, 200);
    assert.deepEqual(again.body, first.body);
    // The key is the author's: another author's same key is a send of its own.
    const other = await send(w.olga.accessToken, w.channelId, { content: 'mine', nonce: 'k-1' });
    assert.equal(other.status, 201);
    assert.notEqual(other.body.id, first.body.id);
    const page = await h.api('GET', `/api/v1/channels/${w.channelId}/messages`, { token: w.olga.accessToken });
    assert.deepEqual(
      page.body.messages.map((m: any) => m.content),
      ['mine', 'once'],
    );
    assert.equal((await c.next('server.message_created')).payload.message.content, 'mine');
    // Deleted since, or used in another conversation: refused, never stored anew.
    const thread = (await h.api('POST', '/api/v1/dms', { token: w.max.accessToken, body: { targetUsername: 'olga' } })).body;
    assert.equal((await h.api('POST', `/api/v1/dms/${thread.id}/messages`, { token: w.max.accessToken, body: { content: 'x', nonce: 'k-1' } })).status, 409);
    assert.equal((await h.api('DELETE', `/api/v1/channels/${w.channelId}/messages/${first.body.id}`, { token: w.max.accessToken })).status, 204);
    assert.equal((await send(w.max.accessToken, w.channelId, { content: 'once', nonce: 'k-1' })).status, 409);
    for (const nonce of ['', 'a b', 'x'.repeat(65), 7])
      assert.equal((await send(w.max.accessToken, w.channelId, { content: 'y', nonce })).status, 400, String(nonce));
    const after = await h.api('GET', `/api/v1/channels/${w.channelId}/messages`, { token: w.olga.accessToken });
    assert.deepEqual(
      after.body.messages.map((m: any) => m.content),
      ['mine'],
    );
    c.close();
  });

  it('lists a channel read before as unread once a newer message is in it', async () => {
    const w = await world();
    const unread = async () => (await h.api('GET', `/api/v1/servers/${w.serverId}/channels`, { token: w.olga.accessToken })).body.map((x: any) => x.hasUnread);
    const first = await send(w.max.accessToken, w.channelId, { content: 'one' });
    assert.deepEqual(await unread(), [false]);
    await h.api('POST', `/api/v1/channels/${w.channelId}/read`, { token: w.olga.accessToken, body: { lastReadMessageId: first.body.id } });
    assert.deepEqual(await unread(), [false]);
    await send(w.max.accessToken, w.channelId, { content: 'two' });
    assert.deepEqual(await unread(), [true]);
  });

  it('refuses a reply to a message not in the conversation with a code of its own', async () => {
    const w = await world();
    const res = await send(w.max.accessToken, w.channelId, { content: 'x', replyToId: 'nope' });
    assert.equal(res.status, 400);
    assert.equal(res.body.code, 'reply_not_found');
  });

  it('holds a send reply back after its broadcast when asked', async () => {
    const w = await world();
    const c = await connect(w.max.accessToken, w.serverId);
    await h.control('POST', '/chat/reply-delay', { count: 1, ms: 200 });
    let replied = false;
    const pending = send(w.max.accessToken, w.channelId, { content: 'race' }).then((r) => ((replied = true), r));
    await c.next('server.message_created');
    assert.equal(replied, false);
    assert.equal((await pending).status, 201);
    c.close();
  });
});
