// The drawn message list follows what is held, whatever changed it: a catch-up that puts messages
// in before a row not sent, a page that cannot be read, and a throw in the middle of a change.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import type { Message } from '@shared/records';
import { handleServerEvent } from '../core/dispatcher';
import { navStore, selectTextChannel } from '../community/nav';
import { serveRoutes, type Reply, type Route } from '../test/fakes';
import { sendMessage } from './composer';
import { resetMessagesStore, socketOpened } from './messages';
import { discardUnsent, retrySend } from './outbox';
import { loadOlderMessages } from './reads';
import { messageHistory, setMessagesStore } from './state';
import { msg, page, settle, signedIn } from '../test/chat';
import { ChatView } from './views/chat-view';

let routes: Record<string, Route> = {};
const drawn = () => screen.queryAllByTestId('message-row').map((r) => r.dataset.messageId);
const created = (x: Message) => handleServerEvent({ type: 'server.message_created', payload: { message: x } });
const REFUSED: Reply = { status: 500, body: { code: 'x', message: 'boom' } };

beforeEach(async () => {
  signedIn([
    { id: 'c1', name: 'a' },
    { id: 'c2', name: 'b' },
  ]);
  ({ routes } = serveRoutes({
    'GET /api/v1/channels/c1/messages': page(['old2', 'old1'], true),
    'GET /api/v1/channels/c2/messages': page(['b1']),
    'POST /api/v1/channels/c1/read': { status: 204 },
    'POST /api/v1/channels/c2/read': { status: 204 },
    'GET /api/v1/servers/s1/channels': { status: 200, body: [] },
    'GET /api/v1/dms': { status: 200, body: [] },
    'POST /api/v1/channels/c1/messages': REFUSED,
  }));
  selectTextChannel('c1');
  await settle();
  socketOpened();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A send that fails: its row waits at the end. */
async function rowNotSent(): Promise<string> {
  setMessagesStore('draftMessage', 'not sent');
  await sendMessage();
  return messageHistory.held.at(-1)!.id;
}

describe('what is drawn follows what is held', () => {
  it('after a catch-up every held message and the row not sent at the end are drawn', async () => {
    const row = await rowNotSent();
    render(() => <ChatView />);
    expect(drawn()).toEqual(['old1', 'old2', row]);
    routes['GET /api/v1/channels/c1/messages'] = () => page(['gap2', 'gap1', 'old2', 'old1']);
    socketOpened();
    await settle();
    expect(drawn()).toEqual(['old1', 'old2', 'gap1', 'gap2', row]);
    expect(screen.getByTestId('not-sent')).toBeTruthy();
  });

  it.each<[string, Reply]>([
    ['null', { status: 200, body: null }],
    ['204', { status: 204 }],
  ])('a channel opened, or read again after a gap, answered %s leaves the list live', async (_name, bad) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    render(() => <ChatView />);
    routes['GET /api/v1/channels/c2/messages'] = () => bad;
    selectTextChannel('c2');
    await settle();
    expect(drawn()).toEqual([]);
    created(msg('c2-new', { channelId: 'c2' }));
    expect(drawn()).toEqual(['c2-new']);
    selectTextChannel('c1');
    await settle();
    expect(drawn()).toEqual(['old1', 'old2']);
    routes['GET /api/v1/channels/c1/messages'] = () => bad;
    socketOpened();
    await settle();
    expect(drawn()).toEqual(['old1', 'old2']);
    created(msg('c1-new'));
    expect(drawn()).toEqual(['old1', 'old2', 'c1-new']);
  });
});

describe('a throw inside a change of the list leaves the views live', () => {
  // Each change of several stores at once, made to throw once it has changed the held list.
  const once = (method: 'reset' | 'prepend' | 'append' | 'remove' | 'replace') => {
    const real = messageHistory[method].bind(messageHistory) as (...a: unknown[]) => unknown;
    vi.spyOn(messageHistory, method).mockImplementationOnce((...a: unknown[]) => {
      real(...a);
      throw new Error('boom inside the change');
    });
  };
  const swallow = async (run: () => unknown) => {
    try {
      await run();
    } catch {
      /* the throw goes on to the caller; the views must not be left behind */
    }
    await settle();
  };

  it.each<[string, 'reset' | 'prepend' | 'append' | 'remove' | 'replace', () => unknown]>([
    ['opening another conversation', 'reset', () => selectTextChannel('c2')],
    ['a newest page read again', 'reset', () => socketOpened()],
    ['an older page put in front', 'prepend', () => loadOlderMessages()],
    ['a send that failed keeping its row', 'append', () => rowNotSent()],
    ['a retry delivered', 'remove', async () => retrySend(await rowNotSent())],
    ['a row discarded', 'remove', async () => discardUnsent(await rowNotSent())],
    [
      'a row whose reply went',
      'replace',
      async () => {
        setMessagesStore('replyingToMessage', messageHistory.held.at(0)!);
        await rowNotSent();
        handleServerEvent({ type: 'server.message_deleted', payload: { messageId: 'old1' } });
      },
    ],
    ['the session ending', 'reset', () => resetMessagesStore()],
  ])('%s', async (name, method, change) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(() => <ChatView />);
    if (name === 'a retry delivered') routes['POST /api/v1/channels/c1/messages'] = () => ({ status: 201, body: msg('sent') });
    once(method);
    await swallow(change);
    // What is held now is drawn, and so is the next change.
    expect(drawn()).toEqual(messageHistory.held.toArray().map((m) => m.id));
    created(msg('after', { channelId: navStore.activeTextChannelId! }));
    expect(drawn().at(-1)).toBe('after');
  });
});
