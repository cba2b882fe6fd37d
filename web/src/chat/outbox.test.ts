import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Attachment, Message } from '@shared/records';

import { REQUEST_DEADLINE_MS } from '../core/http';
import { handleServerEvent } from '../core/dispatcher';

import { selectTextChannel } from '../community/nav';
import { serveRoutes, type Call, type Reply, type Route } from '../test/fakes';
import { sendMessage, sendRecording, startReply } from './composer';
import { deleteMessage, TEXT_REACTION_FAILED, toggleReaction } from './messages';
import { discardUnsent, retrySend, TEXT_REPLY_GONE, unsentHere } from './outbox';
import { messagesStore, originHere, setMessagesStore } from './state';
import { deferred, held, ids, ME, msg, page, settle, signedIn, signOutAndIn } from '../test/chat';

let routes: Record<string, Route> = {};
let calls: Call[] = [];
const REFUSED: Reply = { status: 500, body: { code: 'x', message: 'boom' } };
const posts = () => calls.filter((c) => c.method === 'POST' && c.url.endsWith('/c1/messages'));
const created = (x: Message) => handleServerEvent({ type: 'server.message_created', payload: { message: x } });
type Composer = { draftMessage: string; pendingAttachments: Attachment[] };
const rows = () => held().filter((x) => unsentHere()[x.id]);

beforeEach(async () => {
  signedIn([
    { id: 'c1', name: 'a' },
    { id: 'c2', name: 'b' },
  ]);
  ({ routes, calls } = serveRoutes({
    'GET /api/v1/channels/c1/messages': page([msg('m1', { authorId: 'u1' })]),
    'GET /api/v1/channels/c2/messages': page(['n1']),
    'POST /api/v1/channels/c1/read': { status: 204 },
    'POST /api/v1/channels/c2/read': { status: 204 },
  }));
  selectTextChannel('c1');
  await settle();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A send of this text that failed, and its row's id. */
async function failed(text: string, extra: Partial<Composer> = {}) {
  routes['POST /api/v1/channels/c1/messages'] = () => REFUSED;
  setMessagesStore({ draftMessage: text, ...extra });
  await sendMessage();
  return rows().at(-1)!.id;
}

describe('a reaction the service refuses is taken back and said', () => {
  it.each([
    ['403', { status: 403, body: { code: 'missing_permission', message: 'لا' } }, 'لا'],
    ['500', { status: 500, body: { code: 'x', message: 'boom' } }, 'boom'],
    ['the network down', 'network', 'Failed to fetch'],
  ])('%s', async (_name, reply, reason) => {
    routes['POST /api/v1/channels/c1/messages/m1/reactions'] = () => reply as Reply;
    routes['DELETE /api/v1/channels/c1/messages/m1/reactions/%F0%9F%94%A5'] = () => reply as Reply;
    const react = toggleReaction('m1', '👍');
    expect(held()[0].reactions).toEqual({ '👍': ['u1'] });
    // Another user's reaction that comes meanwhile stays.
    handleServerEvent({ type: 'server.message_reaction_updated', payload: { messageId: 'm1', reactions: { '👍': ['u1'], '🔥': ['u1', 'u3'] } } });
    await react;
    expect(held()[0].reactions).toEqual({ '🔥': ['u1', 'u3'] });
    expect(messagesStore.chatError).toBe(`${TEXT_REACTION_FAILED}: ${reason}`);
    // Taking one away that is refused puts it back.
    await toggleReaction('m1', '🔥');
    expect(held()[0].reactions).toEqual({ '🔥': ['u3', 'u1'] });
  });

  it('answered after a switch or a sign-out, it says nothing there', async () => {
    for (const leave of [() => selectTextChannel('c2'), () => signOutAndIn(ME)]) {
      selectTextChannel('c1');
      await settle();
      const answer = deferred();
      routes['POST /api/v1/channels/c1/messages/m1/reactions'] = () => answer.promise;
      const react = toggleReaction('m1', '👍');
      leave();
      answer.resolve(REFUSED);
      await react;
      expect(messagesStore.chatError).toBe('');
    }
  });
});

describe('a refused voice message posts nothing', () => {
  it.each([
    ['413', { status: 413, body: { code: 'payload_too_large', message: 'الملف أكبر من الحد المسموح به.' } }],
    ['415', { status: 415, body: { code: 'unsupported_media_type', message: 'no type' } }],
  ])('%s: the draft stays and the reason shows', async (_name, reply) => {
    routes['POST /api/v1/channels/c1/attachments'] = () => reply as Reply;
    routes['POST /api/v1/channels/c1/messages'] = () => ({ status: 201, body: msg('x') });
    setMessagesStore('draftMessage', 'half a thought');
    await sendRecording(new File(['x'], 'v.webm', { type: 'audio/webm' }), originHere());
    await settle();
    expect(posts()).toHaveLength(0);
    expect(messagesStore.draftMessage).toBe('half a thought');
    expect(messagesStore.chatError).toBe((reply.body as { message: string }).message);
  });
});

describe('a row not sent', () => {
  it('cannot be discarded or deleted while its retry is on its way; its text never comes back to be sent twice', async () => {
    const id = await failed('once');
    const answer = deferred();
    routes['POST /api/v1/channels/c1/messages'] = () => answer.promise;
    const retry = retrySend(id);
    await settle();
    discardUnsent(id);
    await deleteMessage(id);
    expect(messagesStore.draftMessage).toBe('');
    expect(rows().map((x) => x.id)).toEqual([id]);
    answer.resolve({ status: 201, body: msg('s1', { content: 'once', authorId: 'u1' }) });
    await retry;
    expect(ids()).toEqual(['m1', 's1']);
    expect(messagesStore.draftMessage).toBe('');
    // Every attempt carries the send's one key.
    expect(new Set(posts().map((c) => (c.body as { nonce: string }).nonce)).size).toBe(1);
  });

  it.each([
    ['into an empty composer: text, attachments and reply', {}, { draft: 'see', files: ['a.png'], reply: 'm1' }],
    ['into a composer in use: nothing', { draftMessage: 'other' }, { draft: 'other', files: [], reply: null }],
  ])('discarded goes back %s', async (_name, composer: Partial<Composer>, want) => {
    startReply(held()[0]);
    const id = await failed('see', { pendingAttachments: [{ url: '/api/v1/attachments/a', fileName: 'a.png' }] });
    setMessagesStore(composer);
    discardUnsent(id);
    expect(rows()).toEqual([]);
    expect(messagesStore.draftMessage).toBe(want.draft);
    expect(messagesStore.pendingAttachments.map((a) => a.fileName)).toEqual(want.files);
    expect(messagesStore.replyingToMessage?.id ?? null).toBe(want.reply);
  });
});

describe('a reply whose message is deleted can still be sent', () => {
  const deleted = (id: string) => handleServerEvent({ type: 'server.message_deleted', payload: { messageId: id } });
  it.each([
    ['while it is written: the reply bar goes with a notice', 'composing'],
    ['while its row waits: the retry goes without the reply', 'row'],
    ['unseen here, refused by the service: the row goes on without the reply', 'refused'],
  ])('%s', async (_name, when) => {
    startReply(held()[0]);
    let id = '';
    if (when === 'row') id = await failed('re');
    if (when === 'composing' || when === 'row') deleted('m1');
    if (when === 'composing') {
      expect(messagesStore.replyingToMessage).toBeNull();
      expect(messagesStore.chatError).toBe(TEXT_REPLY_GONE);
      setMessagesStore('draftMessage', 're');
    }
    if (when === 'refused') {
      routes['POST /api/v1/channels/c1/messages'] = () => ({
        status: 400,
        body: { code: 'reply_not_found', message: 'The replied-to message is not in this conversation' },
      });
      setMessagesStore('draftMessage', 're');
      await sendMessage();
      id = rows()[0].id;
      expect(unsentHere()[id].reason).toBe(TEXT_REPLY_GONE);
    }
    routes['POST /api/v1/channels/c1/messages'] = (c) =>
      (c.body as { replyToId: string | null }).replyToId
        ? { status: 400, body: { code: 'reply_not_found', message: 'gone' } }
        : { status: 201, body: msg('s1') };
    if (id) await retrySend(id);
    else await sendMessage();
    expect(posts().at(-1)!.body).toMatchObject({ content: 're', replyToId: null });
    expect(rows()).toEqual([]);
    expect(ids()).toContain('s1');
  });
});

describe('a failed deletion answered elsewhere', () => {
  it.each([
    ['after a switch', () => selectTextChannel('c2')],
    ['after a sign-out', () => signOutAndIn()],
  ])('%s shows nothing there', async (_name, leave) => {
    const answer = deferred();
    routes['DELETE /api/v1/channels/c1/messages/m1'] = () => answer.promise;
    const removing = deleteMessage('m1');
    await settle();
    leave();
    await settle();
    answer.resolve({ status: 403, body: { code: 'x', message: 'لا' } });
    await removing;
    expect(messagesStore.chatError).toBe('');
  });
});

describe('a send answered late shows once', () => {
  const echo = (nonce: string) => msg('s1', { content: 'late', authorId: 'u1', nonce });
  it.each([
    ['the socket copy before the deadline', 'before'],
    ['the socket copy after the deadline', 'after'],
    ['no copy: the retry is answered with the stored message', 'retry'],
  ])('%s', async (_name, order) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    routes['POST /api/v1/channels/c1/messages'] = () => new Promise(() => {});
    setMessagesStore('draftMessage', 'late');
    const sending = sendMessage();
    await vi.advanceTimersByTimeAsync(10);
    const nonce = (posts()[0].body as { nonce: string }).nonce;
    if (order === 'before') created(echo(nonce));
    await vi.advanceTimersByTimeAsync(REQUEST_DEADLINE_MS + 100);
    await sending;
    if (order === 'after') {
      expect(rows()).toHaveLength(1);
      created(echo(nonce));
    }
    if (order === 'retry') {
      routes['POST /api/v1/channels/c1/messages'] = (c) => ({ status: 200, body: echo((c.body as { nonce: string }).nonce) });
      await retrySend(rows()[0].id);
    }
    expect(ids()).toEqual(['m1', 's1']);
    expect(unsentHere()).toEqual({});
    expect(new Set(posts().map((c) => (c.body as { nonce: string }).nonce))).toEqual(new Set([nonce]));
  });
});

describe('a key settles a send only in its own conversation', () => {
  const mine = (nonce: string, channelId: string) => msg('e1', { channelId, authorId: 'u1', content: 'mine', nonce });
  it.each<[string, (nonce: string) => void]>([
    ['another channel', (nonce) => created(mine(nonce, 'c2'))],
    ['a thread', (nonce) => handleServerEvent({ type: 'server.dm_message_created', payload: { threadId: 't1', message: mine(nonce, 't1') } })],
  ])('an echo by me carrying the key in %s, before the send fails, leaves its row', async (_name, echo) => {
    const answer = deferred();
    routes['POST /api/v1/channels/c1/messages'] = () => answer.promise;
    setMessagesStore('draftMessage', 'mine');
    const sending = sendMessage();
    await settle();
    echo((posts()[0].body as { nonce: string }).nonce);
    answer.resolve(REFUSED);
    await sending;
    expect(rows().map((x) => x.content)).toEqual(['mine']);
    expect(unsentHere()[rows()[0].id].reason).toBe('boom');
  });
});
