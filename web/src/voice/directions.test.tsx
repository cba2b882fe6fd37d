// Text direction of user texts outside the message rows: names and statuses take their own
// direction (so "Sara!" stays "Sara!" and is cut at its end), handles and sizes read left to right.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen } from '@solidjs/testing-library';
import { apiClient } from '../core/api';
import { resetUiStore, setUiStore } from '../core/stores/ui';
import { resetUserStore, setUserStore } from '../core/stores/user';
import CommandPalette from '../core/views/command-palette';
import { resetNavStore, setNavStore } from '../community/nav';
import { MemberList } from '../community/views';
import { resetMessagesStore } from '../chat/messages';
import { setMessagesStore } from '../chat/state';
import { PendingAttachmentsBar } from '../chat/views/pending-attachments-bar';
import { AttachmentView } from '../chat/views/attachment-view';
import { emptyTelemetry } from './room';
import { resetVoiceStore, setVoiceStore } from './voice';
import { UserPanel } from './views/user-panel';
import { InAppOverlay } from './views/in-app-overlay';
import { VoiceChannelRow } from './views/voice-channel-row';

/** The direction an element's text takes: its own, or that of what it is isolated in. */
const dirOf = (el: Element | null | undefined) => {
  for (let e = el ?? null; e; e = e.parentElement) if (e.getAttribute('dir')) return e.getAttribute('dir');
  return null;
};
/** The innermost element whose whole text is `text`. */
const holding = (root: ParentNode, text: string) => [...root.querySelectorAll('*')].reverse().find((e) => e.textContent?.trim() === text) ?? null;

const ME = { id: 'u1', username: 'alice', displayName: 'Sara!' };

beforeEach(() => {
  vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
  resetUiStore();
  resetUserStore();
  resetNavStore();
  resetMessagesStore();
  resetVoiceStore();
  setUiStore('locale', 'ar');
  setUserStore('currentUser', ME);
  setNavStore({
    navMode: 'server',
    activeServerId: 's1',
    servers: [{ id: 's1', name: 'S', ownerId: 'u9' }],
    channels: [
      { id: 'c1', name: 'general!', kind: 'text', serverId: 's1' },
      { id: 'v1', name: 'Lounge!', kind: 'voice', serverId: 's1' },
    ],
    dmThreads: [{ id: 'd1', peerUsername: 'omar', peerDisplayName: 'Omar!' }],
    members: [
      { userId: 'u2', username: 'omar', displayName: 'Omar!', online: true },
      { userId: 'u3', username: 'lina', displayName: 'Lina', online: true, customStatus: 'Busy!' },
    ],
  } as never);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('direction outside the message rows', () => {
  it('the user panel: the name and status take their own direction, the handle reads "@alice"', () => {
    render(() => <UserPanel />);
    const check = (name: string, id: string, text: string, dir: string) => {
      const el = screen.getByTestId(id);
      expect(el.textContent?.trim(), name).toBe(text);
      expect(dirOf(el), name).toBe(dir);
    };
    check('name', 'user-panel-name', 'Sara!', 'auto');
    check('handle', 'user-panel-status', '@alice', 'ltr');
    setUserStore('currentUser', { ...ME, customStatus: 'Coding!' });
    check('custom status', 'user-panel-status', 'Coding!', 'auto');
    setUserStore('currentGameActivity' as never, { name: 'Chess!' } as never);
    check('game', 'user-panel-status', 'Chess!', 'auto');
  });

  it('the palette, the member list, sizes, the call bar, the voice rows and the overlay', () => {
    setUiStore('showCommandPalette', true);
    setMessagesStore('pendingAttachments', [{ url: '/p', fileName: 'a.pdf', size: 10957 }]);
    setVoiceStore({ callChannelId: 'v1', overlayVisible: true, telemetry: { ...emptyTelemetry(), connected: true, participants: [] } } as never);
    const { container } = render(() => (
      <>
        <CommandPalette />
        <MemberList />
        <PendingAttachmentsBar />
        <AttachmentView a={{ url: '/f', fileName: 'b.pdf', size: 2048 }} />
        <AttachmentView a={{ url: 'data:application/octet-stream;base64,AA==', fileName: 'c.bin', size: 1536 }} />
        <UserPanel />
        <VoiceChannelRow chan={{ id: 'v1', name: 'Lounge!', kind: 'voice', serverId: 's1' } as never} isSelected={false} isConnected isConnecting={false} />
        <InAppOverlay />
      </>
    ));
    const palette = screen.getByTestId('command-palette');
    const items = screen.getAllByTestId('palette-item');
    const item = (id: string) => items.find((e) => e.dataset.itemId === id)!;
    const sizes = [...container.querySelectorAll('[data-testid=pending-size], [data-testid=attachment-size]')];
    const cases: Array<[string, Element | null, string]> = [
      ['palette channel', item('ch-c1').querySelector('[data-testid=palette-title]'), 'auto'],
      ['palette thread name', item('dm-d1').querySelector('[data-testid=palette-title]'), 'auto'],
      ['palette thread handle', item('dm-d1').querySelector('[data-testid=palette-subtitle]'), 'ltr'],
      ['palette action subtitle', holding(palette, 'English (LTR)'), 'auto'],
      ['member handle', screen.getAllByTestId('member-status').find((e) => e.textContent === '@omar')!, 'ltr'],
      ['member custom status', screen.getAllByTestId('member-status').find((e) => e.textContent === 'Busy!')!, 'auto'],
      ['pending size', sizes.find((e) => e.textContent?.trim() === '10.7 KB')!, 'ltr'],
      ['file card size', sizes.find((e) => e.textContent?.trim() === '2 KB')!, 'ltr'],
      ['inline file size', sizes.find((e) => e.textContent?.trim() === '1.5 KB')!, 'ltr'],
      ['call bar channel', screen.getByTestId('voice-bar-channel'), 'auto'],
      ['voice row channel', holding(container, 'Lounge!') && [...container.querySelectorAll('button span')].find((e) => e.textContent === 'Lounge!')!, 'auto'],
      ['voice row participant', [...container.querySelectorAll('span')].filter((e) => e.textContent === 'Sara!').at(-1)!, 'auto'],
      ['overlay channel', holding(screen.getByTestId('in-app-overlay'), 'Lounge!'), 'auto'],
    ];
    for (const [name, el, dir] of cases) {
      expect(el, name).toBeTruthy();
      expect(dirOf(el), name).toBe(dir);
    }
  });
});
