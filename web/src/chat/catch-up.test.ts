import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '@shared/records';

import { handleServerEvent } from '../core/dispatcher';

import { navStore, resetNavStore, selectDmThread, selectTextChannel, setNavStore } from '../community/nav';
import { apiClient } from '../core/api';
import { serveRoutes, type Call, type Reply, type Route } from '../test/fakes';
import { sendMessage } from './composer';
import { socketOpened } from './messages';
import { restartFrom } from './merge';
import { loadOlderMessages, READ_AGAIN_FIRST_MS, READ_AGAIN_MAX_MS, TEXT_GAP_UNREAD } from './reads';
import { unsentHere } from './outbox';
import { messagesStore, setMessagesStore } from './state';
import { deferred, held, history, ids, msg, page, serviceChannel, settle, signedIn, signOutAndIn } from '../test/chat';

let routes: Record<string, Route> = {};
let calls: Call[] = [];
const serve = (table: Record<string, Reply | Route>) => ({ routes, calls } = serveRoutes(table));
const at = (n: number) => `2026-01-01T10:${String(n).padStart(2, '0')}:00.000Z`;
const m = (id: string, n: number, extra: Partial<Message> = {}) => msg(id, { createdAt: at(n), ...extra });
const created = (x: Message) => handleServerEvent({ type: 'server.message_created', payload: { message: x } });
const edited = (x: Message) => handleServerEvent({ type: 'server.message_updated', payload: { message: x } });
const reacted = (id: string, reactions: Record<string, string[]>) =>
  handleServerEvent({ type: 'server.message_reaction_updated', payload: { messageId: id, reactions } });
const shown = () => held().map((x) => [x.id, x.content, x.reactions ?? null]);
/** The socket's ready frame: the first of a session, or the one after a gap, which reads the lists again first. */
const ready = async () => {
  handleServerEvent({ type: 'server.ready', payload: { voiceStates: [], cinemaStates: [] } } as never);
  await settle();
};

beforeEach(() => signedIn([{ id: 'c1', name: 'a' }]));
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('after the socket reconnects', () => {
  const first = [m('m4', 4), m('m3', 3), m('m2', 2), m('m1', 1)];
  // In the gap: m3 deleted, m2 edited, m4 reacted to, m5 and m6 posted.
  const after = [m('m6', 6), m('m5', 5), m('m4', 4, { reactions: { '👍': ['u2'] } }), m('m2', 2, { content: 'edited' }), m('m1', 1)];

  async function openC1(newest: () => Reply | Promise<Reply>) {
    let reads = 0;
    serve({
      'GET /api/v1/channels/c1/messages': () => (reads++ === 0 ? page(first) : newest()),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    selectTextChannel('c1');
    await settle();
    socketOpened();
    await settle();
    expect(calls.filter((c) => c.method === 'GET')).toHaveLength(1);
  }

  it('the open channel takes the gap in: messages in order, edits, reactions and deletions, once each', async () => {
    await openC1(() => page(after));
    // m5 came by the socket just before it went away; a row not sent waits at the end.
    created(m('m5', 5));
    routes['POST /api/v1/channels/c1/messages'] = () => ({ status: 500, body: { code: 'x', message: 'boom' } });
    setMessagesStore('draftMessage', 'mine');
    await sendMessage();
    const row = held().at(-1)!.id;
    socketOpened();
    await settle();
    expect(shown()).toEqual([
      ['m1', 'm1', null],
      ['m2', 'edited', null],
      ['m4', 'm4', { '👍': ['u2'] }],
      ['m5', 'm5', null],
      ['m6', 'm6', null],
      [row, 'mine', null],
    ]);
    expect(Object.keys(unsentHere())).toEqual([row]);
    // Broadcasts of the gap that come late change nothing.
    created(m('m6', 6));
    expect(ids()).toEqual(['m1', 'm2', 'm4', 'm5', 'm6', row]);
  });

  it('what comes while the catch-up page is on its way stays, the newer change winning', async () => {
    const newest = deferred();
    await openC1(() => newest.promise);
    socketOpened();
    await settle();
    created(m('m7', 7));
    reacted('m4', { '🔥': ['u3'] });
    newest.resolve(page(after));
    await settle();
    expect(shown()).toEqual([
      ['m1', 'm1', null],
      ['m2', 'edited', null],
      ['m4', 'm4', { '🔥': ['u3'] }],
      ['m5', 'm5', null],
      ['m6', 'm6', null],
      ['m7', 'm7', null],
    ]);
  });

  it('a gap longer than a page starts the list anew from the page, with its cursor', async () => {
    const newer = Array.from({ length: 50 }, (_, i) => m(`n${59 - i}`, 59 - i));
    await openC1(() => page(newer, true));
    socketOpened();
    await settle();
    expect(ids()).toEqual(newer.map((x) => x.id).reverse());
    expect([messagesStore.hasMoreMessages, messagesStore.nextCursorId]).toEqual([true, 'n10']);
  });

  // Threads started in the gap join the list through community's resync (community/resync.test.ts).
  it('a thread catches up too', async () => {
    let reads = 0;
    serve({
      'GET /api/v1/dms/t1/messages': () => ({
        status: 200,
        body: { messages: reads++ ? [msg('d2', { channelId: 't1' }), msg('d1', { channelId: 't1' })] : [msg('d1')] },
      }),
      'GET /api/v1/dms': { status: 200, body: [{ id: 't2', peerUsername: 'omar' }] },
    });
    setNavStore({ navMode: 'dms', dmThreads: [{ id: 't1', peerUsername: 'lina' }] });
    selectDmThread('t1');
    await settle();
    socketOpened();
    await settle();
    socketOpened();
    await settle();
    expect(ids()).toEqual(['d1', 'd2']);
  });

  it('channels the service lists unread are marked, the open one never', async () => {
    setNavStore('channels', [
      { id: 'c1', name: 'a', kind: 'text', serverId: 's1' },
      { id: 'c2', name: 'b', kind: 'text', serverId: 's1' },
      { id: 'c3', name: 'c', kind: 'text', serverId: 's1' },
    ]);
    serve({
      'GET /api/v1/channels/c1/messages': page(first),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
      'GET /api/v1/servers/s1/channels': {
        status: 200,
        body: ['c1', 'c2', 'c3'].map((id) => ({ id, name: id, kind: 'text', hasUnread: id !== 'c3' })),
      },
    });
    await ready();
    selectTextChannel('c1');
    await settle();
    await ready();
    expect(navStore.channels.map((c) => [c.id, !!c.hasUnread])).toEqual([
      ['c1', false],
      ['c2', true],
      ['c3', false],
    ]);
  });

  it('a reconnect while the first page is on its way reads again after it', async () => {
    const firstPage = deferred();
    let reads = 0;
    serve({
      'GET /api/v1/channels/c1/messages': () => (reads++ === 0 ? firstPage.promise : page(after)),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    socketOpened();
    selectTextChannel('c1');
    await settle();
    socketOpened();
    await settle();
    firstPage.resolve(page(first));
    await settle();
    expect(reads).toBe(2);
    expect(ids()).toEqual(['m1', 'm2', 'm4', 'm5', 'm6']);
  });
});

describe('restartFrom', () => {
  const isRow = (x: Message) => x.id.startsWith('local-');
  // held: the list now; before: what it held when the page was asked for; page: oldest first.
  it.each([
    ['the page meets the list', ['a1', 'a2', 'a3'], ['a1', 'a2', 'a3'], ['a2', 'a3', 'a4'], ['a2', 'a3', 'a4']],
    ['held ones the page lacks went: deleted, or older than it', ['a1', 'a2', 'a3', 'a4'], ['a1', 'a2', 'a3', 'a4'], ['a2', 'a4'], ['a2', 'a4']],
    ['what came meanwhile stays after the page', ['a1', 'a2', 'a7'], ['a1', 'a2'], ['a2', 'a3'], ['a2', 'a3', 'a7']],
    ['what came meanwhile and is in the page is the page’s', ['a1', 'a3'], ['a1'], ['a1', 'a3'], ['a1', 'a3']],
    ['rows not sent stay, in their place after the page', ['a1', 'local-1', 'a9'], ['a1', 'local-1'], ['a1', 'a2'], ['a1', 'a2', 'local-1', 'a9']],
    ['nothing held is in the page', ['a1', 'local-1'], ['a1', 'local-1'], ['b1', 'b2'], ['b1', 'b2', 'local-1']],
    ['everything was deleted', ['a1', 'a2'], ['a1', 'a2'], [], []],
  ])('%s', (_name, heldIds, before, pageIds, want) => {
    const of = (id: string) => msg(id);
    expect(restartFrom(pageIds.map(of), heldIds.map(of), new Set(before), isRow).map((x) => x.id)).toEqual(want);
  });
});

describe('a change that comes while a page loads is kept', () => {
  it.each([
    ['an edit, first page', 'first', () => edited(m('m2', 2, { content: 'edited' })), ['m2', 'edited', null]],
    ['a reaction, first page', 'first', () => reacted('m2', { '👍': ['u3'] }), ['m2', 'm2', { '👍': ['u3'] }]],
    ['an edit, older page', 'older', () => edited(m('m2', 2, { content: 'edited' })), ['m2', 'edited', null]],
    ['a reaction, older page', 'older', () => reacted('m2', { '👍': ['u3'] }), ['m2', 'm2', { '👍': ['u3'] }]],
  ])('%s', async (_name, which, arrive, want) => {
    const later = deferred();
    serve({
      'GET /api/v1/channels/c1/messages': (c) => (which === 'first' ? later.promise : c.url.includes('beforeId') ? later.promise : page([m('m3', 3)], true)),
      'POST /api/v1/channels/c1/read': { status: 204 },
    });
    selectTextChannel('c1');
    await settle();
    if (which === 'older') void loadOlderMessages();
    await settle();
    arrive();
    later.resolve(page(which === 'first' ? [m('m3', 3), m('m2', 2), m('m1', 1)] : [m('m2', 2), m('m1', 1)]));
    await settle();
    expect(shown().find((x) => x[0] === 'm2')).toEqual(want);
  });
});

describe('after a gap the list holds what the service holds', () => {
  // A channel of 100 messages, the newest two pages loaded; then the socket goes away.
  const reconnect = async () => {
    socketOpened();
    await settle();
  };
  async function twoPagesOf(count: number) {
    const svc = serviceChannel(history(count));
    serve({ 'GET /api/v1/channels/c1/messages': svc.route, 'POST /api/v1/channels/c1/read': { status: 204 }, 'GET /api/v1/dms': { status: 200, body: [] } });
    selectTextChannel('c1');
    await settle();
    socketOpened();
    await loadOlderMessages();
    return svc.channel;
  }
  /** Pages back to the channel's first message, as the reader does. */
  async function pageBack() {
    for (let i = 0; i < 10 && messagesStore.hasMoreMessages; i++) await loadOlderMessages();
  }
  const service = (c: { list: Message[] }) => c.list.map((x) => [x.id, x.content]);
  const shownText = () => held().map((x) => [x.id, x.content]);

  it.each<[string, number, (list: Message[]) => Message[]]>([
    ['the channel’s oldest message deleted, the page the whole channel', 30, (l) => l.slice(1)],
    ['a message of the older page deleted', 100, (l) => l.filter((x) => x.id !== 'n020')],
    ['a message of the older page edited', 100, (l) => l.map((x) => (x.id === 'n020' ? { ...x, content: 'edited' } : x))],
    [
      'a message of the newest page deleted and one edited',
      100,
      (l) => l.filter((x) => x.id !== 'n090').map((x) => (x.id === 'n080' ? { ...x, content: 'e' } : x)),
    ],
    ['more came than a page holds', 100, (l) => [...l, ...history(70, 'g')]],
  ])('%s', async (_name, count, gap) => {
    const channel = await twoPagesOf(count);
    channel.list = gap(channel.list);
    await reconnect();
    // What could not be checked against the newest page went: the list pages on from it, no hole.
    await pageBack();
    expect(shownText()).toEqual(service(channel));
    expect(new Set(ids()).size).toBe(ids().length);
  });

  it('two reads of the newest page answered out of order: the later one decides', async () => {
    const channel = await twoPagesOf(60);
    const answers: Array<() => void> = [];
    const svc = serviceChannel(channel.list);
    routes['GET /api/v1/channels/c1/messages'] = (c) => {
      const d = deferred<void>();
      answers.push(() => d.resolve());
      // Each read is answered with the service as it was when it was asked.
      const reply = svc.route(c);
      return d.promise.then(() => reply);
    };
    socketOpened();
    await settle();
    // In the second gap n055 is deleted and n050 edited.
    svc.channel.list = svc.channel.list.filter((x) => x.id !== 'n055').map((x) => (x.id === 'n050' ? { ...x, content: 'edited' } : x));
    socketOpened();
    await settle();
    // The second read waits for the first: one at a time, in the order asked.
    expect(answers).toHaveLength(1);
    answers[0]();
    await settle();
    expect(answers).toHaveLength(2);
    answers[1]();
    await settle();
    expect(ids()).not.toContain('n055');
    expect(held().find((x) => x.id === 'n050')!.content).toBe('edited');
  });

  it('an older page answered after a read that started the list anew leaves no hole', async () => {
    const svc = serviceChannel(history(150));
    const older = deferred();
    serve({
      'GET /api/v1/channels/c1/messages': (c) => (c.url.includes('beforeId') && older ? older.promise.then(() => svc.route(c)) : svc.route(c)),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    selectTextChannel('c1');
    await settle();
    socketOpened();
    const paging = loadOlderMessages();
    await settle();
    // 60 messages come in the gap, and the socket is back while the older page is on its way.
    svc.channel.list = [...svc.channel.list, ...history(60, 'g')];
    socketOpened();
    await settle();
    older.resolve(undefined as never);
    await paging;
    await settle();
    routes['GET /api/v1/channels/c1/messages'] = svc.route;
    await pageBack();
    expect(ids()).toEqual(svc.channel.list.map((x) => x.id));
  });

  it.each<[string, Reply]>([
    ['an empty object', { status: 200, body: {} }],
    ['messages not a list', { status: 200, body: { messages: { a: 1 }, hasMore: false } }],
    ['every entry malformed', { status: 200, body: { messages: [{ id: 5 }, { content: 'x' }, 'm'], hasMore: false } }],
    ['null', { status: 200, body: null }],
    ['204, no body', { status: 204 }],
    ['a cursor of another type', { status: 200, body: { messages: [], hasMore: true, nextCursorId: 7, nextCursorCreatedAt: 't' } }],
  ])('a newest page that cannot be read (%s) changes nothing, is told, and is read again', async (_name, bad) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const channel = await twoPagesOf(60);
    const before = shownText();
    routes['GET /api/v1/channels/c1/messages'] = () => bad;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    socketOpened();
    await vi.advanceTimersByTimeAsync(0);
    expect(shownText()).toEqual(before);
    expect(messagesStore.chatError).toContain(TEXT_GAP_UNREAD);
    // The list stays live meanwhile.
    created(m('live', 9));
    expect(ids().at(-1)).toBe('live');
    channel.list = [...channel.list, m('live', 9)];
    routes['GET /api/v1/channels/c1/messages'] = serviceChannel(channel.list).route;
    await vi.advanceTimersByTimeAsync(READ_AGAIN_FIRST_MS);
    expect(messagesStore.chatError).toBe('');
    expect(ids().slice(-2)).toEqual(['n059', 'live']);
    vi.useRealTimers();
  });

  it('the service’s order decides, never the times: undated, 1970-dated and disagreeing entries all show', async () => {
    const channel = await twoPagesOf(100);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const odd = [m('undated', 0, { createdAt: undefined }), m('epoch', 0, { createdAt: '1970-01-01T00:00:00.000Z' }), m('later', 59), m('earlier', 1)];
    // The newest page's oldest entries are undated or dated 1970; two others disagree with the order.
    channel.list = [...channel.list.slice(0, 52), odd[0], odd[1], ...channel.list.slice(52), odd[2], odd[3]];
    await reconnect();
    const newest = channel.list.slice(-50).map((x) => x.id);
    expect(ids()).toEqual(newest);
    expect(messagesStore.hasMoreMessages).toBe(true);
  });
});

describe('a newest page the service refuses', () => {
  it('is told and read again, waiting twice as long each time up to a bound, until it is read', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const svc = serviceChannel(history(10));
    let refusals = 7;
    const asked: number[] = [];
    serve({
      'GET /api/v1/channels/c1/messages': (c) => {
        asked.push(Date.now());
        return asked.length > 1 && refusals-- > 0 ? { status: 503, body: { code: 'unavailable', message: 'Service temporarily unavailable' } } : svc.route(c);
      },
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    selectTextChannel('c1');
    await vi.advanceTimersByTimeAsync(0);
    socketOpened();
    svc.channel.list = [...svc.channel.list, m('gap', 9)];
    socketOpened();
    await vi.advanceTimersByTimeAsync(0);
    expect(messagesStore.chatError).toBe(`${TEXT_GAP_UNREAD}: Service temporarily unavailable`);
    await vi.advanceTimersByTimeAsync(10 * READ_AGAIN_MAX_MS);
    const waits = asked.slice(2).map((t, i) => t - asked[i + 1]);
    expect(waits).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000]);
    expect(ids().at(-1)).toBe('gap');
    expect(messagesStore.chatError).toBe('');
    vi.useRealTimers();
  });

  it.each<[string, () => void]>([
    ['another conversation opened', () => selectTextChannel('c2')],
    ['a sign-out', () => signOutAndIn()],
  ])('is not read again after %s', async (_name, leave) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let reads = 0;
    serve({
      'GET /api/v1/channels/c1/messages': () => (reads++ ? { status: 503, body: { code: 'x', message: 'down' } } : page(['a'])),
      'GET /api/v1/channels/c2/messages': page([]),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    setNavStore('channels', [...navStore.channels, { id: 'c2', name: 'b', kind: 'text', serverId: 's1' }]);
    selectTextChannel('c1');
    await vi.advanceTimersByTimeAsync(0);
    socketOpened();
    socketOpened();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads).toBe(2);
    leave();
    await vi.advanceTimersByTimeAsync(10 * READ_AGAIN_MAX_MS);
    expect(reads).toBe(2);
    expect(messagesStore.chatError).toBe('');
    vi.useRealTimers();
  });

  it('a refusal that will not pass (403) is told once and not read again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    let reads = 0;
    serve({
      'GET /api/v1/channels/c1/messages': () => (reads++ ? { status: 403, body: { code: 'missing_permission', message: 'لا' } } : page(['a'])),
      'POST /api/v1/channels/c1/read': { status: 204 },
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    selectTextChannel('c1');
    await vi.advanceTimersByTimeAsync(0);
    socketOpened();
    socketOpened();
    await vi.advanceTimersByTimeAsync(10 * READ_AGAIN_MAX_MS);
    expect(reads).toBe(2);
    expect(messagesStore.chatError).toBe(`${TEXT_GAP_UNREAD}: لا`);
    expect(ids()).toEqual(['a']);
    vi.useRealTimers();
  });
});

describe('which channels are unread after a gap', () => {
  it('leaving a channel at sign-out sends the service no read marker', async () => {
    serve({ 'GET /api/v1/channels/c1/messages': page(['m1']), 'POST /api/v1/channels/c1/read': { status: 204 } });
    selectTextChannel('c1');
    await settle();
    created(m('m2', 2));
    const marked = () => calls.filter((c) => c.url.endsWith('/read')).map((c) => (c.body as { lastReadMessageId: string }).lastReadMessageId);
    expect(marked()).toEqual(['m1']);
    apiClient.clearSession();
    resetNavStore();
    await settle();
    expect(marked()).toEqual(['m1']);
  });

  it('a channel whose messages were read as they came is not marked; one that got messages in the gap is', async () => {
    // The service: each channel's newest message, and the read marker this user sent for it.
    const newest: Record<string, string> = { c1: 'm1', c2: 'n1', c3: 'k1' };
    const markers: Record<string, string> = {};
    serve({
      'GET /api/v1/channels/c1/messages': () => page([newest.c1]),
      'GET /api/v1/channels/c2/messages': () => page([newest.c2]),
      'POST /api/v1/channels/c1/read': (c) => ((markers.c1 = (c.body as { lastReadMessageId: string }).lastReadMessageId), { status: 204 }),
      'POST /api/v1/channels/c2/read': (c) => ((markers.c2 = (c.body as { lastReadMessageId: string }).lastReadMessageId), { status: 204 }),
      'GET /api/v1/servers/s1/channels': () => ({
        status: 200,
        body: ['c1', 'c2', 'c3'].map((id) => ({ id, name: id, kind: 'text', hasUnread: !!markers[id] && markers[id] !== newest[id] })),
      }),
      'GET /api/v1/dms': { status: 200, body: [] },
    });
    setNavStore('channels', [
      { id: 'c1', name: 'a', kind: 'text', serverId: 's1' },
      { id: 'c2', name: 'b', kind: 'text', serverId: 's1' },
      { id: 'c3', name: 'c', kind: 'text', serverId: 's1' },
    ]);
    markers.c3 = 'k1';
    selectTextChannel('c1');
    await settle();
    await ready();
    // Messages of c1 come while it is open: read as they came.
    for (const id of ['m2', 'm3']) {
      newest.c1 = id;
      created(m(id, 5));
    }
    selectTextChannel('c2');
    await settle();
    // In the gap a message comes in c3.
    newest.c3 = 'k2';
    await ready();
    expect(markers.c1).toBe('m3');
    expect(navStore.channels.map((c) => [c.id, !!c.hasUnread])).toEqual([
      ['c1', false],
      ['c2', false],
      ['c3', true],
    ]);
  });
});
