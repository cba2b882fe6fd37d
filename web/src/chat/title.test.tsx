import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import type { DmThread } from '@shared/records';
import { apiClient } from '../core/api';
import { notificationStore, resetNotificationStore } from '../core/stores/notifications';
import { selectTextChannel, setNavStore } from '../community/nav';
import { installBridge, removeBridge, serveRoutes, type Reply } from '../test/fakes';
import { messagesStore, setMessagesStore } from './state';
import { sendMessage } from './composer';
import { captureInstantClip } from './clip';
import { conversationTitle, openConversationTitle, TEXT_CHANNEL_UNNAMED, TEXT_DM_UNNAMED } from './title';
import { settle, signedIn } from '../test/chat';
import { ChatHeader } from './views/chat-header';
import { Composer } from './views/composer';

const THREADS: DmThread[] = [
  { id: 'd1', peerUsername: 'omar', peerDisplayName: 'Omar!' },
  { id: 'd2', peerUsername: 'lina', peerDisplayName: '' },
  { id: 'd3', peerUsername: '', peerDisplayName: '' },
] as DmThread[];
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

/** Text without the isolation marks a title carries inside a sentence. */
const plain = (s: string | null | undefined) => (s ?? '').replace(/[\u2066-\u2069]/g, '');

beforeEach(() => {
  signedIn([
    { id: 'c1', name: 'general' },
    { id: 'c2', name: '' },
  ]);
  resetNotificationStore();
  setNavStore('dmThreads', THREADS);
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the conversation title', () => {
  it.each([
    ['dm', 'd1', '@Omar!'],
    ['dm', 'd2', '@lina'],
    ['dm', 'd3', `@${TEXT_DM_UNNAMED}`],
    ['dm', 'gone', `@${TEXT_DM_UNNAMED}`],
    ['dm', null, `@${TEXT_DM_UNNAMED}`],
    ['channel', 'c1', '#general'],
    ['channel', 'c2', `#${TEXT_CHANNEL_UNNAMED}`],
    ['channel', 'gone', `#${TEXT_CHANNEL_UNNAMED}`],
    ['channel', null, `#${TEXT_CHANNEL_UNNAMED}`],
  ] as const)('%s %s is %s', (kind, id, want) => {
    expect(conversationTitle(kind, id)).toBe(want);
  });

  // Each place that names the open conversation, for a thread, a thread without names and a channel.
  it.each([
    ['a thread', { navMode: 'dms', activeDmThreadId: 'd1' }, '@Omar!'],
    ['a thread whose peer has no names', { navMode: 'dms', activeDmThreadId: 'd3' }, `@${TEXT_DM_UNNAMED}`],
    ['a channel', { navMode: 'server', activeTextChannelId: 'c1' }, '#general'],
  ])('the header, the composer, the not-sent notice and the clip notice name %s alike', async (_what, nav, want) => {
    setNavStore(nav as never);
    expect(openConversationTitle()).toBe(want);
    render(() => (
      <>
        <ChatHeader searchQuery="" onSearchChange={() => {}} />
        <Composer />
      </>
    ));
    expect(screen.getByTestId('chat-title').textContent).toBe(want);
    expect(plain(screen.getByTestId('composer').getAttribute('placeholder'))).toContain(want);
    cleanup();

    // A clip taken on the call's stage says where it waits.
    installBridge({ save_instant_clip: () => ({ dataUrl: PNG, fileName: 'clip-a.png', sizeBytes: 8 }) });
    setNavStore('activeChannelKind', 'voice');
    const saved = vi.spyOn(apiClient, 'hasSavedSession').mockReturnValue(false);
    await captureInstantClip();
    saved.mockRestore();
    expect(plain(notificationStore.toasts.at(-1)?.body)).toContain(want);

    // A send that fails after the user went to another conversation is named there.
    let answer!: (r: Reply) => void;
    const held = new Promise<Reply>((r) => (answer = r));
    serveRoutes({
      'POST /api/v1/dms/d1/messages': () => held,
      'POST /api/v1/dms/d3/messages': () => held,
      'POST /api/v1/channels/c1/messages': () => held,
    });
    setMessagesStore({ draftMessage: 'hi', pendingAttachments: [] });
    void sendMessage();
    await settle();
    setNavStore('navMode', 'server');
    selectTextChannel('c2');
    await settle();
    answer({ status: 400, body: { code: 'bad', message: 'لا' } });
    await settle();
    expect(plain(messagesStore.chatError)).toContain(`${want}: لا`);
  });
});
