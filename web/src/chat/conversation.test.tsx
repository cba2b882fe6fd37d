// The open conversation has one owner: whatever moves the navigation, and however slowly its lists
// answer, the header, the list, the composer and the send all follow the same conversation.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import type { DmThread } from '@shared/records';
import { navStore, openConversationKey, setNavStore } from '../community/nav';
import { selectServer } from '../community/servers';
import { openDirectMessages } from '../community/friends';
import { paletteItems } from '../core/registry';
import { serveRoutes, type Call, type Reply } from '../test/fakes';
import { messagesStore, setMessagesStore } from './state';
import { sendMessage } from './composer';
import { deferred, ids, msg, page, settle, signedIn } from '../test/chat';
import { ChatHeader } from './views/chat-header';
import { Composer } from './views/composer';

const THREADS: DmThread[] = [{ id: 't1', peerUsername: 'omar', peerDisplayName: 'Omar' }] as DmThread[];
let calls: Call[] = [];
const posts = () => calls.filter((c) => c.method === 'POST' && c.url.endsWith('/messages')).map((c) => new URL(c.url).pathname);

beforeEach(() => {
  signedIn([{ id: 'c1', name: 'general' }]);
  setNavStore({ servers: [{ id: 's1', name: 'S', ownerId: 'u1' }], dmThreads: THREADS });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** The list the service holds back until the test lets it answer. */
function serve(held: Record<string, Promise<Reply>>) {
  ({ calls } = serveRoutes({
    'GET /api/v1/channels/c1/messages': page([msg('c-msg')]),
    'GET /api/v1/dms/t1/messages': { status: 200, body: { messages: [msg('t-msg', { channelId: 't1' })] } },
    'POST /api/v1/channels/c1/read': { status: 204 },
    'POST /api/v1/channels/c1/messages': (c) => ({ status: 201, body: msg('sent-c', { content: (c.body as { content: string }).content }) }),
    'POST /api/v1/dms/t1/messages': (c) => ({ status: 201, body: msg('sent-t', { channelId: 't1', content: (c.body as { content: string }).content }) }),
    'GET /api/v1/servers/s1/channels': () => held.channels ?? { status: 200, body: [{ id: 'c1', name: 'general', kind: 'text' }] },
    'GET /api/v1/servers/s1/members': { status: 200, body: [] },
    'GET /api/v1/dms': () => held.threads ?? { status: 200, body: THREADS },
  }));
}

describe('the open conversation has one owner', () => {
  it.each<[string, 'dm' | 'channel', () => unknown, 'channel:c1' | 'dm:t1']>([
    ['from a thread, the server’s icon while its channel list is held', 'dm', () => selectServer('s1'), 'channel:c1'],
    ['from a channel, the DM button while the thread list is held', 'channel', () => openDirectMessages(), 'dm:t1'],
    ['from a thread, a channel from the palette', 'dm', () => paletteItems('general')[0].run(), 'channel:c1'],
    ['from a channel, a thread from the palette', 'channel', () => paletteItems('omar')[0].run(), 'dm:t1'],
  ])('%s: what is shown and where Enter sends are the one conversation', async (_name, start, move, shown) => {
    const list = deferred();
    serve({ channels: list.promise, threads: list.promise });
    render(() => (
      <>
        <ChatHeader searchQuery="" onSearchChange={() => {}} />
        <Composer />
      </>
    ));
    // Both were open before; the one left has a draft typed.
    const open = { dm: () => paletteItems('omar')[0].run(), channel: () => paletteItems('general')[0].run() };
    open[start === 'dm' ? 'channel' : 'dm']();
    open[start]();
    await settle();
    setMessagesStore('draftMessage', `draft of ${start}`);
    void move();
    await settle();

    // Header, rows and composer all show the conversation the navigation now names.
    expect(openConversationKey()).toBe(shown);
    expect(screen.getByTestId('chat-title').textContent).toBe(shown === 'dm:t1' ? '@Omar' : '#general');
    expect(ids()).toEqual([shown === 'dm:t1' ? 't-msg' : 'c-msg']);
    expect(messagesStore.draftMessage).toBe('');
    // Enter sends this conversation's composer to this conversation only.
    setMessagesStore('draftMessage', 'said here');
    await sendMessage();
    expect(posts()).toEqual([shown === 'dm:t1' ? '/api/v1/dms/t1/messages' : '/api/v1/channels/c1/messages']);
    expect(calls.filter((c) => c.method === 'POST' && c.url.endsWith('/messages')).map((c) => (c.body as { content: string }).content)).toEqual(['said here']);
    list.resolve({ status: 200, body: start === 'dm' ? [{ id: 'c1', name: 'general', kind: 'text' }] : THREADS });
    await settle();
    // The draft left waits in its own conversation.
    open[start]();
    expect(messagesStore.draftMessage).toBe(`draft of ${start}`);
    expect(navStore.navMode).toBe(start === 'dm' ? 'dms' : 'server');
  });
});
