import { createComputed, createRoot } from 'solid-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '@shared/records';

import { handleServerEvent } from '../core/dispatcher';
import { uiStore } from '../core/stores/ui';
import { selectDmThread, selectTextChannel, setNavStore, navStore } from '../community/nav';
import { serveRoutes, type Call, type Reply, type Route } from '../test/fakes';
import { attachFile, INLINE_FALLBACK_MAX_BYTES, TEXT_NOT_MEDIA_INLINE, sendMessage, sendRecording, startReply } from './composer';
import { deleteMessage, resetMessagesStore, toggleReaction } from './messages';
import { loadOlderMessages } from './reads';
import { discardUnsent, retrySend, unsentHere } from './outbox';
import { INCOMING_BURST_COUNT, INCOMING_BURST_GAP_MS, INCOMING_GAP_MS } from './history';
import { messageHistory, messagesStore, originHere, setMessagesStore } from './state';
import {
  cleanReactions,
  formatSize,
  isAudio,
  isImage,
  isMentioned,
  MENTION_CHIPS_MAX,
  mentionPattern,
  MESSAGE_TEXT_SHOWN,
  messagePieces,
  REACTION_KEY_MAX,
  REACTIONS_SHOWN,
  shownPart,
  shownReactions,
  splitRun,
  TEXT_RUN_MAX,
  tokenize,
} from './text';
import { readMessage } from './incoming';
import { deferred, held, ids, ME, msg, page, settle, signedIn, signOutAndIn } from '../test/chat';

let routes: Record<string, Route> = {};
let calls: Call[] = [];

function serve(table: Record<string, Reply | Route>) {
  ({ routes, calls } = serveRoutes(table));
}
const paths = () => calls.map((c) => `${c.method} ${new URL(c.url).pathname}`);
beforeEach(() =>
  signedIn([
    { id: 'c1', name: 'a', hasUnread: true },
    { id: 'c2', name: 'b' },
  ]),
);
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('history', () => {
  it('stores a page oldest first, clears the unread mark and sends the read marker for the newest', async () => {
    serve({ 'GET /api/v1/channels/c1/messages': page(['m3', 'm2', 'm1'], true), 'POST /api/v1/channels/c1/read': { status: 204 } });
    selectTextChannel('c1');
    expect(messagesStore.isLoading).toBe(true);
    await settle();
    expect(ids()).toEqual(['m1', 'm2', 'm3']);
    expect(messagesStore.hasMoreMessages).toBe(true);
    expect(navStore.channels[0].hasUnread).toBe(false);
    expect(calls.find((c) => c.url.includes('/read'))?.body).toEqual({ lastReadMessageId: 'm3' });
  });

  it('applies only the latest selection, clearing the list at once', async () => {
    const slow = deferred<Reply>();
    serve({
      'GET /api/v1/channels/c1/messages': () => slow.promise,
      'GET /api/v1/channels/c2/messages': page(['b1']),
      'POST /api/v1/channels/c2/read': { status: 204 },
    });
    messageHistory.reset([msg('old')]);
    selectTextChannel('c1');
    expect(ids()).toEqual([]);
    selectTextChannel('c2');
    await settle();
    slow.resolve(page(['a1']) as Reply);
    await settle();
    expect(ids()).toEqual(['b1']);
  });

  it('loads older pages one at a time, without duplicates, and drops a page of a conversation left', async () => {
    const older = deferred<Reply>();
    serve({
      'GET /api/v1/channels/c1/messages': (c) => (c.url.includes('beforeId') ? older.promise : page(['m3', 'm2'], true)),
      'POST /api/v1/channels/c1/read': { status: 204 },
    });
    selectTextChannel('c1');
    await settle();
    void loadOlderMessages();
    void loadOlderMessages();
    await settle();
    expect(calls.filter((c) => c.url.includes('beforeId'))).toHaveLength(1);
    older.resolve(page(['m2', 'm1']) as Reply);
    await settle();
    expect(ids()).toEqual(['m1', 'm2', 'm3']);
    expect(messagesStore.hasMoreMessages).toBe(false);
    // Broadcasts of messages held, from either page, are not put in again.
    for (const id of ['m1', 'm3', 'm4', 'm1']) handleServerEvent({ type: 'server.message_created', payload: { message: msg(id) } });
    messageHistory.flush();
    expect(ids()).toEqual(['m1', 'm2', 'm3', 'm4']);
  });

  it('edits, reactions and deletes reach messages of older pages; another conversation holds its own', async () => {
    serve({
      'GET /api/v1/channels/c1/messages': (c) =>
        c.url.includes('beforeId=m3') ? page(['m2', 'm1'], true) : c.url.includes('beforeId=m1') ? page(['m0']) : page(['m4', 'm3'], true),
      'GET /api/v1/channels/c2/messages': page(['m1', 'n1']),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'POST /api/v1/channels/c2/read': { status: 204 },
    });
    selectTextChannel('c1');
    await settle();
    await loadOlderMessages();
    await loadOlderMessages();
    expect(ids()).toEqual(['m0', 'm1', 'm2', 'm3', 'm4']);
    handleServerEvent({ type: 'server.message_updated', payload: { message: msg('m1', { content: 'edited' }) } });
    handleServerEvent({ type: 'server.message_reaction_updated', payload: { messageId: 'm0', reactions: { '👍': ['u2'] } } });
    handleServerEvent({ type: 'server.message_deleted', payload: { messageId: 'm2' } });
    expect(held().map((m) => [m.id, m.content, m.reactions ?? null])).toEqual([
      ['m0', 'm0', { '👍': ['u2'] }],
      ['m1', 'edited', null],
      ['m3', 'm3', null],
      ['m4', 'm4', null],
    ]);
    selectTextChannel('c2');
    expect(ids()).toEqual([]);
    await settle();
    // Ids held in the conversation left are no reason to drop anything here.
    expect(ids()).toEqual(['n1', 'm1']);
    expect(held()[1].content).toBe('m1');
    handleServerEvent({ type: 'server.message_created', payload: { message: msg('m3', { channelId: 'c2' }) } });
    messageHistory.flush();
    expect(ids()).toEqual(['n1', 'm1', 'm3']);
  });

  it('a send answer and its broadcast leave one copy, in either order', async () => {
    for (const broadcastFirst of [true, false]) {
      resetMessagesStore();
      const answer = deferred<Reply>();
      serve({ 'GET /api/v1/channels/c1/messages': page([]), 'POST /api/v1/channels/c1/messages': () => answer.promise });
      selectTextChannel('c1');
      await settle();
      setMessagesStore('draftMessage', 'hi');
      const sending = sendMessage();
      const m = msg('x1', { content: 'hi' });
      if (broadcastFirst) handleServerEvent({ type: 'server.message_created', payload: { message: m } });
      answer.resolve({ status: 201, body: m });
      await sending;
      if (!broadcastFirst) handleServerEvent({ type: 'server.message_created', payload: { message: m } });
      expect(ids()).toEqual(['x1']);
    }
  });
});

describe('incoming messages', () => {
  const created = (m: Message) => handleServerEvent({ type: 'server.message_created', payload: { message: m } });
  let changes = 0;
  let dispose = () => {};
  beforeEach(async () => {
    serve({ 'GET /api/v1/channels/c1/messages': page(['m0']), 'GET /api/v1/channels/c2/messages': page([]), 'POST /api/v1/channels/c1/read': { status: 204 } });
    selectTextChannel('c1');
    await settle();
    changes = 0;
    createRoot((d) => {
      dispose = d;
      createComputed(() => (void messageHistory.list(), changes++));
    });
    changes = 0;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });
  afterEach(() => {
    dispose();
    vi.useRealTimers();
  });

  /** Delivers messages at the given times (ms); returns how long each took to reach the list. */
  function stream(times: number[]): number[] {
    const shown: number[] = [];
    for (let t = 0, next = 0; next < times.length || shown.length < times.length; t++) {
      while (next < times.length && times[next] <= t) created(msg(`s${next++}`));
      for (const id of ids().slice(shown.length + 1)) shown.push(t - times[Number(id.slice(1))]);
      vi.advanceTimersByTime(1);
      if (t > 60_000) throw new Error('stream never shown');
    }
    expect(ids()).toEqual(['m0', ...times.map((_, i) => `s${i}`)]);
    return shown;
  }

  it.each([
    ['one at a time', 0, 4, [0, 500, 1000, 1500]],
    ['a steady 20 a second with a cluster of three', INCOMING_GAP_MS, 23, [0, 5, 10, ...Array.from({ length: 20 }, (_, i) => 60 + 55 * i)]],
    ['a burst of 100 a second for 2 s', INCOMING_BURST_GAP_MS, 2000 / INCOMING_BURST_GAP_MS + 4, Array.from({ length: 200 }, (_, i) => 10 * i)],
  ])('%s: each in the list within %i ms, in at most %i changes', (_, slowest, most, times) => {
    const waited = stream(times as number[]);
    expect(Math.max(...waited)).toBeLessThanOrEqual(slowest as number);
    expect(changes).toBeLessThanOrEqual(most as number);
  });

  it('a fast stream comes in as one change per gap, in order, each once; then one shows at once again', () => {
    created(msg('a'));
    expect(ids()).toEqual(['m0', 'a']);
    // Faster than the gap: they wait for it, then go in together, duplicates and held ones dropped.
    for (const id of ['b', 'c', 'b', 'a', 'd']) created(msg(id));
    expect(ids()).toEqual(['m0', 'a']);
    vi.advanceTimersByTime(INCOMING_GAP_MS);
    expect(ids()).toEqual(['m0', 'a', 'b', 'c', 'd']);
    expect(changes).toBe(2);
    for (let i = 0; i < INCOMING_BURST_COUNT; i++) created(msg(`e${i}`));
    vi.advanceTimersByTime(INCOMING_GAP_MS);
    expect(ids().at(-1)).toBe(`e${INCOMING_BURST_COUNT - 1}`);
    // That many within the longer gap: the stream goes on at it.
    created(msg('f'));
    vi.advanceTimersByTime(INCOMING_GAP_MS);
    expect(ids().at(-1)).toBe(`e${INCOMING_BURST_COUNT - 1}`);
    vi.advanceTimersByTime(INCOMING_BURST_GAP_MS - INCOMING_GAP_MS);
    expect(ids().at(-1)).toBe('f');
    expect(changes).toBe(4);
    // Quiet again: a lone message shows at once.
    vi.advanceTimersByTime(INCOMING_BURST_GAP_MS);
    created(msg('h'));
    expect(ids().at(-1)).toBe('h');
  });

  it('changes to a message still waiting apply to it, after the ones before it', async () => {
    created(msg('a'));
    created(msg('b', { content: 'first' }));
    created(msg('c'));
    handleServerEvent({ type: 'server.message_updated', payload: { message: msg('b', { content: 'edited' }) } });
    expect(ids()).toEqual(['m0', 'a', 'b', 'c']);
    expect(held()[2].content).toBe('edited');
    created(msg('d'));
    handleServerEvent({ type: 'server.message_deleted', payload: { messageId: 'd' } });
    expect(ids()).toEqual(['m0', 'a', 'b', 'c']);
    created(msg('e'));
    handleServerEvent({ type: 'server.message_reaction_updated', payload: { messageId: 'e', reactions: { '👍': ['u2'] } } });
    expect(held().at(-1)?.reactions).toEqual({ '👍': ['u2'] });
    // The send answer comes after its broadcast and one more still waiting: both once, in arrival order.
    const answer = deferred<Reply>();
    routes['POST /api/v1/channels/c1/messages'] = () => answer.promise;
    setMessagesStore('draftMessage', 'mine');
    const sending = sendMessage();
    created(msg('f'));
    created(msg('x1', { authorId: 'u1', content: 'mine' }));
    answer.resolve({ status: 201, body: msg('x1', { authorId: 'u1', content: 'mine' }) });
    await sending;
    expect(ids().slice(-2)).toEqual(['f', 'x1']);
    vi.advanceTimersByTime(INCOMING_BURST_GAP_MS);
    expect(ids().slice(-2)).toEqual(['f', 'x1']);
  });

  it('messages still waiting never reach another conversation, nor the next session', () => {
    for (const leave of [() => selectTextChannel('c2'), () => signOutAndIn(ME)]) {
      created(msg('a'));
      created(msg('b'));
      leave();
      vi.advanceTimersByTime(INCOMING_BURST_GAP_MS);
      messageHistory.flush();
      expect(ids()).toEqual([]);
      selectTextChannel('c1');
      vi.advanceTimersByTime(INCOMING_BURST_GAP_MS);
    }
    // A thread's waiting messages stay out of the channel opened next.
    setNavStore('navMode', 'dms');
    routes['GET /api/v1/dms/t1/messages'] = () => ({ status: 200, body: { messages: [] } });
    selectDmThread('t1');
    handleServerEvent({ type: 'server.dm_message_created', payload: { threadId: 't1', message: msg('d1', { channelId: 't1' }) } });
    handleServerEvent({ type: 'server.dm_message_created', payload: { threadId: 't1', message: msg('d2', { channelId: 't1' }) } });
    setNavStore('navMode', 'server');
    selectTextChannel('c2');
    vi.advanceTimersByTime(INCOMING_BURST_GAP_MS);
    expect(ids()).toEqual([]);
  });
});

describe('sending', () => {
  beforeEach(async () => {
    serve({ 'GET /api/v1/channels/c1/messages': page([]), 'GET /api/v1/channels/c2/messages': page([]) });
    selectTextChannel('c1');
    await settle();
  });

  it('marks a failed send not sent; retry delivers it, discard gives the text back', async () => {
    routes['POST /api/v1/channels/c1/messages'] = () => ({ status: 500, body: { code: 'x', message: 'boom' } });
    setMessagesStore('draftMessage', '  hello ');
    await sendMessage();
    const local = held()[0];
    expect(local.content).toBe('hello');
    expect(unsentHere()[local.id]).toBeTruthy();
    routes['POST /api/v1/channels/c1/messages'] = (c) => ({ status: 201, body: msg('real', { content: (c.body as any).content }) });
    await retrySend(local.id);
    expect(ids()).toEqual(['real']);
    expect(unsentHere()).toEqual({});

    routes['POST /api/v1/channels/c1/messages'] = () => 'network';
    setMessagesStore('draftMessage', 'again');
    await sendMessage();
    const second = held().at(-1)!;
    discardUnsent(second.id);
    expect(ids()).toEqual(['real']);
    expect(messagesStore.draftMessage).toBe('again');
  });

  it('sends the reply id and the attachments; only blanks send nothing', async () => {
    routes['POST /api/v1/channels/c1/messages'] = () => ({ status: 201, body: msg('r1') });
    setMessagesStore('draftMessage', '   ');
    await sendMessage();
    expect(calls.filter((c) => c.method === 'POST')).toHaveLength(0);
    expect(messagesStore.draftMessage).toBe('   ');
    startReply(msg('m0'));
    setMessagesStore({ draftMessage: 'x', pendingAttachments: [{ url: '/api/v1/attachments/a', fileName: 'a.png' }] });
    await sendMessage();
    expect(calls.at(-1)!.body).toEqual({
      content: 'x',
      replyToId: 'm0',
      attachments: [{ url: '/api/v1/attachments/a', fileName: 'a.png' }],
      nonce: expect.stringMatching(/^[0-9a-f]{32}$/),
    });
    expect(messagesStore.replyingToMessage).toBeNull();
  });

  it('a reply to one message and then to another leaves both messages as they were', () => {
    messageHistory.reset([msg('m1', { content: 'one' }), msg('m2', { content: 'two', authorId: 'u3' })]);
    startReply(messageHistory.held.at(0)!);
    startReply(messageHistory.held.at(1)!);
    expect(held().map((m) => [m.id, m.content, m.authorId])).toEqual([
      ['m1', 'one', 'u2'],
      ['m2', 'two', 'u3'],
    ]);
    expect(messagesStore.replyingToMessage?.id).toBe('m2');
  });

  it('keeps the composer with its conversation, and sign-out empties everything', async () => {
    setMessagesStore({ draftMessage: 'for c1', replyingToMessage: msg('m0'), pendingAttachments: [{ url: 'data:image/png;base64,AA' }] });
    selectTextChannel('c2');
    expect(messagesStore.draftMessage).toBe('');
    expect(messagesStore.replyingToMessage).toBeNull();
    expect(messagesStore.pendingAttachments).toEqual([]);
    setNavStore('navMode', 'dms');
    serve({ 'GET /api/v1/dms/t1/messages': { status: 200, body: { messages: [] } } });
    selectDmThread('t1');
    expect(messagesStore.draftMessage).toBe('');
    setNavStore('navMode', 'server');
    selectTextChannel('c1');
    expect(messagesStore.draftMessage).toBe('for c1');
    expect(messagesStore.replyingToMessage?.id).toBe('m0');
    resetMessagesStore();
    selectTextChannel('c2');
    selectTextChannel('c1');
    expect(messagesStore.draftMessage).toBe('');
  });
});

describe('messages in flight keep to where they began', () => {
  const TOO_LONG: Reply = { status: 400, body: { code: 'invalid_field', message: 'A message holds at most 4000 characters' } };
  const created = (m: Message) => handleServerEvent({ type: 'server.message_created', payload: { message: m } });
  let posts: Array<ReturnType<typeof deferred<Reply>>> = [];
  beforeEach(() => {
    posts = [];
    serve({
      'GET /api/v1/channels/c1/messages': page(['m1']),
      'GET /api/v1/channels/c2/messages': page(['n1']),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'POST /api/v1/channels/c2/read': { status: 204 },
      'POST /api/v1/channels/c1/messages': () => {
        const d = deferred<Reply>();
        posts.push(d);
        return d.promise;
      },
    });
  });
  const notSent = () =>
    held()
      .filter((m) => unsentHere()[m.id])
      .map((m) => [m.content, unsentHere()[m.id].reason]);
  const posted = () => calls.filter((c) => c.method === 'POST' && c.url.endsWith('/c1/messages')).length;
  async function failedInC1(text: string) {
    selectTextChannel('c1');
    await settle();
    setMessagesStore('draftMessage', text);
    const sending = sendMessage();
    await settle();
    posts.at(-1)!.resolve(TOO_LONG);
    await sending;
    return held().find((m) => unsentHere()[m.id])!.id;
  }

  it.each([
    ['a message of the channel', 'channel', () => created(msg('live', { channelId: 'c1' }))],
    [
      'a message of the thread',
      'dm',
      () => handleServerEvent({ type: 'server.dm_message_created', payload: { threadId: 't1', message: msg('live', { channelId: 't1' }) } }),
    ],
    [
      'the answer of a send',
      'channel',
      async () => {
        routes['POST /api/v1/channels/c1/messages'] = () => ({ status: 201, body: msg('live', { authorId: 'u1' }) });
        setMessagesStore('draftMessage', 'x');
        await sendMessage();
      },
    ],
  ])('%s that comes while the first page loads stays after it', async (_name, kind, arrive) => {
    const first = deferred<Reply>();
    routes['GET /api/v1/channels/c1/messages'] = () => first.promise;
    routes['GET /api/v1/dms/t1/messages'] = () => first.promise;
    if (kind === 'dm') {
      setNavStore('navMode', 'dms');
      selectDmThread('t1');
    } else selectTextChannel('c1');
    await settle();
    await arrive();
    messageHistory.flush();
    first.resolve(kind === 'dm' ? { status: 200, body: { messages: [msg('old2'), msg('old1')] } } : page(['old2', 'old1']));
    await settle();
    expect(ids()).toEqual(['old1', 'old2', 'live']);
  });

  it.each([
    ['a failed send', 'send', TOO_LONG, { there: [], back: [['lost?', 'A message holds at most 4000 characters']], error: true }],
    ['a delivered send', 'send', { status: 201, body: msg('sent', { content: 'lost?', authorId: 'u1' }) }, { there: [], back: [], error: false }],
    ['a failed retry', 'retry', 'network' as Reply, { there: [], back: [['lost?', 'Failed to fetch']], error: false }],
    ['a delivered retry', 'retry', { status: 201, body: msg('sent', { content: 'lost?', authorId: 'u1' }) }, { there: [], back: [], error: false }],
  ])('%s answered after a switch changes only the conversation it began in', async (_name, what, answer, want) => {
    if (what === 'send') {
      selectTextChannel('c1');
      await settle();
      setMessagesStore('draftMessage', 'lost?');
      void sendMessage();
    } else void retrySend(await failedInC1('lost?'));
    await settle();
    selectTextChannel('c2');
    await settle();
    posts.at(-1)!.resolve(answer as Reply);
    await settle();
    expect(ids()).toEqual(['n1']);
    expect(notSent()).toEqual(want.there);
    expect(messagesStore.chatError.includes('#a')).toBe(want.error);
    selectTextChannel('c1');
    await settle();
    expect(notSent()).toEqual(want.back);
  });

  it.each([
    ['a send', 'send'],
    ['a retry', 'retry'],
    ['an upload', 'upload'],
  ])('%s answered after sign-out never reaches the next account', async (_name, what) => {
    const upload = deferred<Reply>();
    routes['POST /api/v1/channels/c1/attachments'] = () => upload.promise;
    if (what === 'send') {
      selectTextChannel('c1');
      await settle();
      setMessagesStore('draftMessage', 'secret');
      void sendMessage();
    } else if (what === 'retry') void retrySend(await failedInC1('secret'));
    else {
      selectTextChannel('c1');
      await settle();
      void attachFile(new File(['x'], 'secret.png', { type: 'image/png' }));
    }
    await settle();
    signOutAndIn();
    selectTextChannel('c1');
    await settle();
    for (const p of posts) p.resolve({ status: 201, body: msg('secret', { content: 'secret', authorId: 'u1' }) });
    for (const p of posts) p.resolve(TOO_LONG);
    upload.resolve({ status: 201, body: { id: 'a1', url: '/api/v1/attachments/a1', fileName: 'secret.png', size: 1 } });
    await settle();
    expect(ids()).toEqual(['m1']);
    expect(unsentHere()).toEqual({});
    expect(messagesStore.pendingAttachments).toEqual([]);
    expect(messagesStore.chatError).toBe('');
  });

  it.each([
    ['an upload', 'upload'],
    ['a voice message', 'voice'],
  ])('%s refused after a switch is told in the conversation it was added in, once it is shown again', async (_name, what) => {
    const up = deferred<Reply>();
    routes['POST /api/v1/channels/c1/attachments'] = () => up.promise;
    selectTextChannel('c1');
    await settle();
    const file = new File([new Uint8Array([0x1a, 0x45, 0xdf, 0xa3])], 'v.webm', { type: 'audio/webm' });
    const adding = what === 'upload' ? attachFile(file) : sendRecording(file, originHere());
    await settle();
    selectTextChannel('c2');
    await settle();
    up.resolve({ status: 413, body: { code: 'payload_too_large', message: 'too big' } });
    await adding;
    await settle();
    expect([messagesStore.chatError, uiStore.errorMessage]).toEqual(['', '']);
    selectTextChannel('c1');
    await settle();
    expect(messagesStore.chatError).toBe('too big');
    expect(messagesStore.pendingAttachments).toEqual([]);
    expect(posted()).toBe(0);
  });

  it('an upload left running at sign-out does not hold up the next account’s first send', async () => {
    const up = deferred<Reply>();
    routes['POST /api/v1/channels/c1/attachments'] = () => up.promise;
    selectTextChannel('c1');
    await settle();
    void attachFile(new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])], 'p.png', { type: 'image/png' }));
    await settle();
    signOutAndIn();
    selectTextChannel('c1');
    await settle();
    setMessagesStore('draftMessage', 'first of the next account');
    void sendMessage();
    await settle();
    expect(posted()).toBe(1);
    expect(messagesStore.isUploading).toBe(false);
    up.resolve({ status: 201, body: { id: 'a1', url: '/api/v1/attachments/a1', fileName: 'p.png', size: 8 } });
    await settle();
    expect(messagesStore.pendingAttachments).toEqual([]);
  });

  it('rows not sent come back with their reason when the conversation is opened again, and retry once at a time', async () => {
    const local = await failedInC1('x'.repeat(4001));
    selectTextChannel('c2');
    await settle();
    expect(notSent()).toEqual([]);
    selectTextChannel('c1');
    expect(notSent()).toEqual([['x'.repeat(4001), 'A message holds at most 4000 characters']]);
    await settle();
    expect(ids()).toEqual(['m1', local]);
    const before = posted();
    void retrySend(local);
    void retrySend(local);
    await settle();
    expect(posted()).toBe(before + 1);
    expect(unsentHere()[local].sending).toBe(true);
    posts.at(-1)!.resolve({ status: 201, body: msg('r1', { authorId: 'u1' }) });
    await settle();
    expect(ids()).toEqual(['m1', 'r1']);
    expect(unsentHere()).toEqual({});
  });

  it.each([
    ['by another user', () => handleServerEvent({ type: 'server.message_deleted', payload: { messageId: 'x1' } })],
    ['by its author', () => deleteMessage('x1')],
  ])('a message deleted %s before its send answer stays deleted', async (_name, remove) => {
    routes['DELETE /api/v1/channels/c1/messages/x1'] = () => ({ status: 204 });
    selectTextChannel('c1');
    await settle();
    setMessagesStore('draftMessage', 'oops');
    const sending = sendMessage();
    await settle();
    created(msg('x1', { authorId: 'u1', content: 'oops' }));
    messageHistory.flush();
    expect(ids()).toEqual(['m1', 'x1']);
    await remove();
    posts.at(-1)!.resolve({ status: 201, body: msg('x1', { authorId: 'u1', content: 'oops' }) });
    await sending;
    created(msg('x1', { authorId: 'u1', content: 'oops' }));
    messageHistory.flush();
    expect(ids()).toEqual(['m1']);
  });
});

describe('direct messages use the thread endpoints', () => {
  it('sends, reacts, deletes and uploads on the thread, never on the last channel', async () => {
    serve({
      'GET /api/v1/dms/t1/messages': { status: 200, body: { messages: [msg('d1', { authorId: 'u1', channelId: 't1' })] } },
      'POST /api/v1/dms/t1/messages': { status: 201, body: msg('d2', { channelId: 't1' }) },
      'POST /api/v1/dms/t1/messages/d1/reactions': { status: 200, body: { '👍': ['u1'] } },
      'DELETE /api/v1/dms/t1/messages/d1': { status: 204 },
      'POST /api/v1/dms/t1/attachments': { status: 201, body: { id: 'a', url: '/api/v1/attachments/a', fileName: 'f.txt', size: 1 } },
    });
    setNavStore({ activeTextChannelId: 'c1', navMode: 'dms' });
    selectDmThread('t1');
    await settle();
    await toggleReaction('d1', '👍');
    await attachFile(new File(['x'], 'f.txt', { type: 'text/plain' }));
    setMessagesStore('draftMessage', 'yo');
    await sendMessage();
    await deleteMessage('d1');
    expect(paths().filter((p) => p.includes('/channels/'))).toEqual([]);
    expect(calls.find((c) => c.url.endsWith('/dms/t1/messages') && c.method === 'POST')!.body).toMatchObject({ attachments: [{ id: 'a' }] });
    expect(ids()).toEqual(['d2']);
  });
});

describe('attachments', () => {
  // Files are judged by their first bytes: a picture and a recording begin as theirs do.
  const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  const png = (size: number) => Uint8Array.from({ length: Math.max(size, PNG.length) }, (_, i) => PNG[i] ?? 0);
  const webm = () => new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81]);
  beforeEach(async () => {
    serve({ 'GET /api/v1/channels/c1/messages': page([]) });
    selectTextChannel('c1');
    await settle();
  });

  it('shows refusals instead of inlining them; inlines small files only when the service is unreachable', async () => {
    const cases: Array<[Reply, number, string | null]> = [
      [{ status: 413, body: { code: 'payload_too_large', message: 'too big' } }, 10, 'too big'],
      [{ status: 415, body: { code: 'x', message: 'no type' } }, 10, 'no type'],
      ['network', 10, null],
      ['network', INLINE_FALLBACK_MAX_BYTES + 1, 'large'],
    ];
    for (const [reply, size, error] of cases) {
      setMessagesStore({ pendingAttachments: [], chatError: '' });
      routes['POST /api/v1/channels/c1/attachments'] = () => reply;
      await attachFile(new File([png(size)], 'p.png', { type: 'image/png' }));
      expect(messagesStore.isUploading).toBe(false);
      if (error === null) {
        expect(messagesStore.pendingAttachments[0].url.startsWith('data:image/png;base64,')).toBe(true);
      } else {
        expect(messagesStore.pendingAttachments).toEqual([]);
        expect(messagesStore.chatError).toBeTruthy();
        if (error !== 'large') expect(messagesStore.chatError).toBe(error);
      }
    }
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  it.each([
    ['a picture', true, () => new File([png(16)], 'p.png', { type: 'image/png' })],
    ['a voice message', true, () => new File([webm()], 'v.webm', { type: 'audio/webm' })],
    ['a video', false, () => new File(['x'], 'v.mp4', { type: 'video/mp4' })],
    ['a pasted picture without name or type', true, () => new Blob([png(9)])],
    ['a PDF', false, () => new File(['x'], 'notes.pdf', { type: 'application/pdf' })],
    ['a ZIP', false, () => new File(['x'], 'a.zip', { type: 'application/zip' })],
    ['a text file', false, () => new File(['x'], 'a.txt', { type: 'text/plain' })],
  ])('with the service unreachable, %s is kept inline: %s; the draft stays either way', async (_name, kept, file) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    routes['POST /api/v1/channels/c1/attachments'] = () => 'network';
    setMessagesStore({ pendingAttachments: [], chatError: '', draftMessage: 'see this' });
    await attachFile(file());
    expect(messagesStore.pendingAttachments.length).toBe(kept ? 1 : 0);
    expect(messagesStore.chatError).toBe(kept ? '' : TEXT_NOT_MEDIA_INLINE);
    expect(messagesStore.draftMessage).toBe('see this');
  });

  it('a send waits for an upload in progress', async () => {
    const up = deferred<Reply>();
    routes['POST /api/v1/channels/c1/attachments'] = () => up.promise;
    routes['POST /api/v1/channels/c1/messages'] = (c) => ({ status: 201, body: msg('s', { attachments: (c.body as any).attachments }) });
    const attaching = attachFile(new File(['x'], 'a.png', { type: 'image/png' }));
    setMessagesStore('draftMessage', 'pic');
    const sending = sendMessage();
    await settle();
    expect(calls.some((c) => c.url.endsWith('/messages') && c.method === 'POST')).toBe(false);
    up.resolve({ status: 201, body: { id: 'a1', url: '/api/v1/attachments/a1', fileName: 'a.png', contentType: 'image/png', size: 1 } });
    await attaching;
    await sending;
    expect(calls.at(-1)!.body).toMatchObject({ content: 'pic', attachments: [{ id: 'a1' }] });
  });
});

describe('reactions', () => {
  it('rebuilds the map: non-list values dropped, the only reaction toggled off and on again', async () => {
    serve({
      'GET /api/v1/channels/c1/messages': page([]),
      'POST /api/v1/channels/c1/messages/m1/reactions': { status: 200, body: ['not', 'a', 'map'] },
      'DELETE /api/v1/channels/c1/messages/m1/reactions/%F0%9F%91%8D': { status: 200, body: {} },
    });
    selectTextChannel('c1');
    await settle();
    messageHistory.reset([msg('m1', { reactions: { '👍': ['u1'], '🔥': 'x' as unknown as string[] } })]);
    await toggleReaction('m1', '👍');
    expect(held()[0].reactions).toEqual({});
    await toggleReaction('m1', '👍');
    expect(held()[0].reactions).toEqual({ '👍': ['u1'] });
    handleServerEvent({ type: 'server.message_reaction_updated', payload: { messageId: 'm1', reactions: { '😂': 7, '👀': ['u3'] } } });
    expect(held()[0].reactions).toEqual({ '👀': ['u3'] });
  });

  it.each([
    [null, {}],
    [[], {}],
    ['x', {}],
    [{ a: ['u1', 2], b: {} }, { a: ['u1'] }],
  ])('cleanReactions(%j)', (input, expected) => expect(cleanReactions(input)).toEqual(expected));
});

describe('text', () => {
  it.each([
    ['hi @everyone!', ['hi ', '@everyone', '!']],
    ['مرحبا @سارة كيف', ['مرحبا ', '@سارة', ' كيف']],
    ['😀@a_b-c😀', ['😀', '@a_b-c', '😀']],
    ['no mention', ['no mention']],
    ['a@', ['a@']],
    ['<img src=x onerror=alert(1)>', ['<img src=x onerror=alert(1)>']],
  ])('tokenize(%j)', (text, pieces) => {
    expect(tokenize(text).map((p) => p.text)).toEqual(pieces);
    expect(
      tokenize(text)
        .map((p) => p.text)
        .join(''),
    ).toBe(text);
  });

  it.each([
    ['hi @Everyone!', { id: 'u1', username: 'x', displayName: '' }, true],
    ['hi@everyone', { id: 'u1', username: 'x', displayName: '' }, false],
    ['ping @a[b', { id: 'u1', username: 'zz', displayName: 'a[b' }, true],
    ['ping @zz.', { id: 'u1', username: 'zz', displayName: '' }, true],
    ['ping me', { id: 'u1', username: '', displayName: '' }, false],
    ['اهلا @هنا', null, true],
  ])('isMentioned(%j)', (content, me, expected) => {
    expect(isMentioned(msg('m', { content }), me, null)).toBe(expected);
  });

  it('a name like a[b builds a pattern; empty names build none', () => {
    expect(mentionPattern(['', '  '])).toBeNull();
    expect(() => mentionPattern(['a[b', '(x'])).not.toThrow();
  });

  it('a reply to me by someone else mentions me; my own reply does not', () => {
    const mine = msg('p', { authorId: 'u1' });
    expect(isMentioned(msg('r', { authorId: 'u2', replyToId: 'p' }), ME, mine)).toBe(true);
    expect(isMentioned(msg('r', { authorId: 'u1', replyToId: 'p' }), ME, mine)).toBe(false);
  });

  it.each([
    [{ contentType: 'image/png' }, true, false],
    [{ fileName: 'A.JPG' }, true, false],
    [{ fileName: 'voice.webm' }, false, true],
    [{ contentType: 'audio/ogg', fileName: 'x.bin' }, false, true],
    [{ fileName: 'notes.pdf' }, false, false],
    [{ fileName: 'noext' }, false, false],
  ])('image and audio tests of %j', (a, image, audio) => {
    expect(isImage(a)).toBe(image);
    expect(isAudio(a)).toBe(audio);
  });

  it('sizes', () => {
    expect([1023, 1024, 1536, 1572864].map(formatSize)).toEqual(['1023 B', '1.0 KB', '1.5 KB', '1.5 MB']);
  });
});

describe('typing line', () => {
  it.each([
    ['another user in the open channel', 'server', 'c1', 'u2', 'Omar ...'],
    ['the signed-in user', 'server', 'c1', 'u1', ''],
    ['another channel', 'server', 'c2', 'u2', ''],
    ['the last channel while a thread is open', 'dms', 'c1', 'u2', ''],
  ])('someone typing: %s', (_name, mode, channelId, userId, shown) => {
    setNavStore({ navMode: mode as 'server' | 'dms', activeTextChannelId: 'c1', activeDmThreadId: 't1' });
    handleServerEvent({ type: 'server.typing_indicator', payload: { channelId, userId, displayName: 'Omar' } });
    expect(messagesStore.typingBanner).toBe(shown);
  });
});

describe('errors show in the chat', () => {
  it('a failed deletion keeps the message and says why in the chat', async () => {
    serve({
      'GET /api/v1/channels/c1/messages': page(['m1']),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'DELETE /api/v1/channels/c1/messages/m1': { status: 403, body: { code: 'x', message: 'لا' } },
    });
    selectTextChannel('c1');
    await settle();
    await deleteMessage('m1');
    expect(ids()).toEqual(['m1']);
    expect(messagesStore.chatError).toBe('لا');
    expect(uiStore.errorMessage).toBe('لا');
  });
});

describe('service messages are taken only with every field of its type', () => {
  const good = msg('m1', { replyToId: null, editedAt: null, attachments: [{ id: 'a', url: '/x', fileName: 'f', contentType: 'image/png', size: 3 }] });
  it.each([
    ['a whole message', good, true],
    ['no id', { ...good, id: undefined }, false],
    ['an empty id', { ...good, id: '' }, false],
    ['a number for its id', { ...good, id: 7 }, false],
    ['not an object', 'm1', false],
    ['a list', [good], false],
    ['content a number', { ...good, content: 42 }, false],
    ['content an object', { ...good, content: { a: 1 } }, false],
    ['createdAt a number', { ...good, createdAt: 1 }, false],
    ['replyToId a number', { ...good, replyToId: 3 }, false],
    ['attachments an object', { ...good, attachments: { url: '/x' } }, false],
    ['an attachment url an object', { ...good, attachments: [{ url: {} }] }, false],
    ['an attachment without url', { ...good, attachments: [{ fileName: 'f' }] }, false],
    ['an attachment size a text', { ...good, attachments: [{ url: '/x', size: '3' }] }, false],
    ['a quoted message with content a list', { ...good, replyTo: { id: 'q', content: [] } }, false],
    ['a quoted message', { ...good, replyTo: msg('q') }, true],
    ['a quoted message of null', { ...good, replyTo: null }, true],
  ])('%s', (_name, value, taken) => {
    expect(readMessage(value) !== null).toBe(taken);
  });

  it('keeps the fields, cleans the reactions and drops the quote of a quote', () => {
    const m = readMessage({ ...good, extra: 1, reactions: { '👍': ['u2', 3], x: 'y' }, replyTo: { ...msg('q'), replyTo: msg('qq') } })!;
    expect(m).toMatchObject({ id: 'm1', content: 'm1', extra: 1, reactions: { '👍': ['u2'] }, attachments: good.attachments });
    expect(m.replyTo!.id).toBe('q');
    expect(m.replyTo!.replyTo).toBeUndefined();
  });

  it('a history page shows its sound messages and leaves out the others', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    serve({
      'GET /api/v1/channels/c1/messages': { status: 200, body: { messages: [msg('m3'), { ...msg('m2'), content: 5 }, null, msg('m1')] } },
      'POST /api/v1/channels/c1/read': { status: 204 },
    });
    selectTextChannel('c1');
    await settle();
    expect(ids()).toEqual(['m1', 'm3']);
  });
});

describe('what one message costs to draw is bounded', () => {
  it.each([
    ['short text as it is', 'abc', 10, ['abc']],
    ['a long word in pieces of the bound', 'x'.repeat(25), 10, ['x'.repeat(10), 'x'.repeat(10), 'x'.repeat(5)]],
    ['words cut after white space', 'aaaa bbbb cccc dddd', 10, ['aaaa bbbb ', 'cccc dddd']],
    ['white space early in a piece is not used', 'a bbbbbbbbbbbbbb', 10, ['a bbbbbbbb', 'bbbbbb']],
    ['a line break is white space', 'aaaaaaa\nbbbbbbb', 10, ['aaaaaaa\n', 'bbbbbbb']],
    ['a surrogate pair is never cut', `${'x'.repeat(9)}😀x`, 10, ['x'.repeat(9), '😀x']],
  ])('splitRun: %s', (_name, text, max, pieces) => {
    expect(splitRun(text, max)).toEqual(pieces);
    expect(splitRun(text, max).join('')).toBe(text);
  });

  it.each([
    ['a short text', 'hi', 5, 'hi'],
    ['a long one to the bound', 'abcdefgh', 5, 'abcde'],
    ['never inside a surrogate pair', 'abcd😀e', 5, 'abcd'],
  ])('shownPart: %s', (_name, text, max, shown) => expect(shownPart(text, max)).toBe(shown));

  it('messagePieces: the start of a long text, mentions as chips up to the bound, then as text', () => {
    const short = messagePieces('hi @omar!');
    expect(short).toEqual({
      pieces: [
        { kind: 'text', text: 'hi ' },
        { kind: 'mention', text: '@omar' },
        { kind: 'text', text: '!' },
      ],
      cut: false,
    });
    const text = '@a '.repeat(MESSAGE_TEXT_SHOWN);
    const long = messagePieces(text);
    expect(long.cut).toBe(true);
    expect(long.pieces.map((p) => p.text).join('')).toBe(text.slice(0, MESSAGE_TEXT_SHOWN));
    expect(long.pieces.filter((p) => p.kind === 'mention')).toHaveLength(MENTION_CHIPS_MAX);
    expect(Math.max(...long.pieces.map((p) => p.text.length))).toBeLessThanOrEqual(TEXT_RUN_MAX);
  });

  it.each([
    ['not a map', 'x', [], 0],
    ['empty lists and non-lists left out', { a: [], b: 'x', c: ['u1'] }, ['c'], 0],
    ['a key longer than an emoji left out', { ['x'.repeat(REACTION_KEY_MAX + 1)]: ['u1'], d: ['u1'] }, ['d'], 0],
    [
      'past the bound, counted',
      Object.fromEntries(Array.from({ length: REACTIONS_SHOWN + 3 }, (_, i) => [`e${i}`, ['u1']])),
      Array.from({ length: REACTIONS_SHOWN }, (_, i) => `e${i}`),
      3,
    ],
  ])('shownReactions: %s', (_name, map, shown, more) => {
    const r = shownReactions(map);
    expect(r.shown.map(([e]) => e)).toEqual(shown);
    expect(r.more).toBe(more);
  });
});
