import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '@shared/records';

import { handleServerEvent } from '../core/dispatcher';

import { navStore, selectDmThread, selectTextChannel, setNavStore } from '../community/nav';
import { serveRoutes, type Call, type Reply, type Route } from '../test/fakes';
import { sendMessage } from './composer';
import { loadOlderMessages, socketOpened } from './messages';
import { mergeNewest } from './merge';
import { unsentHere } from './outbox';
import { messagesStore, setMessagesStore } from './state';
import { deferred, held, ids, msg, page, settle, signedIn } from '../test/chat';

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
    await openC1(() => page(first));
    routes['GET /api/v1/servers/s1/channels'] = () => ({
      status: 200,
      body: ['c1', 'c2', 'c3'].map((id) => ({ id, name: id, kind: 'text', hasUnread: id !== 'c3' })),
    });
    socketOpened();
    await settle();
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

describe('mergeNewest', () => {
  const row = m('local-msg-1', 9);
  const isRow = (x: Message) => x.id === row.id;
  it.each([
    ['the page meets the list', ['a1', 'a2', 'a3', 'a4'], ['a1', 'a2', 'a3', 'a4'], ['a3', 'a4', 'a5'], ['a1', 'a2', 'a3', 'a4', 'a5']],
    ['deleted ones after the first the page holds', ['a1', 'a2', 'a3', 'a4'], ['a1', 'a2', 'a3', 'a4'], ['a2', 'a4'], ['a1', 'a2', 'a4']],
    [
      'deleted ones newer than the page’s oldest, before the first it holds',
      ['a1', 'a2', 'a3', 'a4'],
      ['a1', 'a2', 'a3', 'a4'],
      ['a1x', 'a3'],
      ['a1', 'a1x', 'a3'],
    ],
    ['what came meanwhile stays after the page', ['a1', 'a2', 'a7'], ['a1', 'a2'], ['a2', 'a3'], ['a1', 'a2', 'a3', 'a7']],
    ['rows not sent stay', ['a1', 'local-msg-1'], ['a1', 'local-msg-1'], ['a1', 'a2'], ['a1', 'a2', 'local-msg-1']],
    ['nothing held is in the page', ['a1', 'local-msg-1'], ['a1', 'local-msg-1'], ['b1', 'b2'], ['b1', 'b2', 'local-msg-1']],
    ['everything was deleted', ['a1', 'a2'], ['a1', 'a2'], [], []],
  ])('%s', (_name, heldIds, before, pageIds, want) => {
    const n = (id: string) => (id === row.id ? 9 : Number(id.replace(/\D/g, '')) || 0) + (id.endsWith('x') ? 0.5 : 0);
    const of = (id: string) => (id === row.id ? row : msg(id, { createdAt: new Date(Date.parse(at(0)) + n(id) * 60_000).toISOString() }));
    const merged = mergeNewest(heldIds.map(of), new Set(before), pageIds.map(of), isRow);
    const list = [...heldIds.slice(0, merged.from), ...merged.list.map((x) => x.id)];
    expect(list).toEqual(want);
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
