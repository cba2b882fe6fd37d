import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { apiClient, isOverlayRoute } from './api';
import { _resetActivityForTests, activityTick, handleHotkeyDown as handleCoreKeyDown, handleLaunchLink, startApp } from './startup';
import { handleVoiceKeyDown } from '../voice/install';

// The window's key handlers: the core's (the palette) and the voice feature's.
const handleHotkeyDown = (e: KeyboardEvent) => {
  handleCoreKeyDown(e);
  handleVoiceKeyDown(e);
};
import { resetUiStore, uiStore, setUiStore } from './stores/ui';
import { resetUserStore, setUserStore, userStore } from './stores/user';
import { navStore, resetNavStore, setNavStore } from '../community/nav';
import { resetVoiceStore, voiceStore } from '../voice/voice';
import { windowAction } from './views/title-bar';
import CommandPalette, { buildPaletteItems, moveSelection } from './views/command-palette';
import Router from './views/router';
import { fakeFetch, installBridge, removeBridge } from '../test/fakes';
import { dialogStore, resetDialogStore } from '../community/dialogs';

beforeEach(() => {
  removeBridge();
  resetUiStore();
  resetDialogStore();
  resetUserStore();
  resetNavStore();
  resetVoiceStore();
  _resetActivityForTests();
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  location.hash = '';
});

describe('launch link', () => {
  it('opens the join dialog with the whole invite link', () => {
    handleLaunchLink('qorvel://invite/abc');
    expect(navStore.inviteInputCode).toBe('qorvel://invite/abc');
    const longest = 'qorvel://invite/' + 'a'.repeat(2048 - 16);
    handleLaunchLink(longest);
    expect(navStore.inviteInputCode).toBe(longest);
    expect(dialogStore.serverModalTab).toBe('join');
    expect(dialogStore.showServerModal).toBe(true);
  });
  it.each([
    ['another kind of link', 'qorvel://other/abc'],
    ['null', null],
    ['a number', 42],
    ['a 100 KB link', 'qorvel://invite/' + 'a'.repeat(100 * 1024)],
    ['a line feed', 'qorvel://invite/ab\ncd'],
    ['a NUL', 'qorvel://invite/ab\u0000cd'],
    ['a C1 control', 'qorvel://invite/ab\u0085'],
    ['a right-to-left override', 'qorvel://invite/\u202edcba'],
    ['a left-to-right isolate', 'qorvel://invite/ab\u2066cd'],
  ])('ignores %s', (_label, link) => {
    handleLaunchLink(link);
    expect(dialogStore.showServerModal).toBe(false);
  });
});

describe('activity sharing', () => {
  it('reports only changes, and nothing for a first tick without a game', async () => {
    let game: unknown = null;
    installBridge({ get_active_game: () => game });
    setUserStore('currentUser', { id: 'u1', username: 'sara' });
    const send = vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
    await activityTick();
    expect(send).not.toHaveBeenCalled();
    game = { name: 'Chess', details: '', executable: 'chess.exe', startedAtEpochSec: 100 };
    await activityTick();
    await activityTick();
    expect(send).toHaveBeenCalledTimes(1);
    expect(send.mock.calls[0][0]).toEqual({
      type: 'client.update_activity',
      payload: { name: 'Chess', details: '', executable: 'chess.exe', startedAtEpochSec: 100 },
    });
    expect(userStore.currentGameActivity?.name).toBe('Chess');
    game = null;
    await activityTick();
    expect(send.mock.calls[1][0]).toEqual({ type: 'client.update_activity', payload: { name: '' } });
  });

  it('skips the tick when sharing is off', async () => {
    const bridge = installBridge({ get_active_game: () => ({ name: 'Chess' }) });
    setUserStore({ currentUser: { id: 'u1', username: 'sara' }, shareActivity: false });
    await activityTick();
    expect(bridge.calls).toHaveLength(0);
  });
});

describe('hotkeys and window buttons', () => {
  const key = (code: string, mods: Partial<KeyboardEventInit> = {}) => new KeyboardEvent('keydown', { code, cancelable: true, ...mods });

  it('Ctrl+K and Meta+K toggle the palette and cancel the default', () => {
    setUserStore('currentUser', { id: 'u1', username: 'sara', displayName: 'Sara' } as never);
    const e = key('KeyK', { ctrlKey: true });
    handleHotkeyDown(e);
    expect(e.defaultPrevented).toBe(true);
    expect(uiStore.showCommandPalette).toBe(true);
    handleHotkeyDown(key('KeyK', { metaKey: true }));
    expect(uiStore.showCommandPalette).toBe(false);
  });

  it('Ctrl+K on the sign-in screen leaves the palette closed', () => {
    setUserStore('currentUser', null);
    handleHotkeyDown(key('KeyK', { ctrlKey: true }));
    expect(uiStore.showCommandPalette).toBe(false);
  });

  it('Ctrl+Shift+O falls back to the in-app overlay', async () => {
    installBridge({ toggle_overlay_window: () => Promise.reject('no overlay') });
    handleHotkeyDown(key('KeyO', { ctrlKey: true, shiftKey: true }));
    await new Promise((r) => setTimeout(r, 0));
    expect(voiceStore.overlayVisible).toBe(true);
  });

  it('falls back to the framework window interface when the native command fails', async () => {
    const bridge = installBridge({ window_minimize: () => Promise.reject('nope'), 'plugin:window|minimize': () => null });
    await windowAction('minimize');
    expect(bridge.calls.map((c) => c.name)).toEqual(['window_minimize', 'plugin:window|minimize']);
  });
});

describe('command palette', () => {
  beforeEach(() => {
    setNavStore({
      channels: [
        { id: 'c1', name: 'General', kind: 'text' },
        { id: 'v1', name: 'Lounge', kind: 'voice' },
      ],
      dmThreads: [{ id: 'd1', peerUsername: 'omar', peerDisplayName: 'عمر' }],
    });
  });

  it('english matches only the language action while Arabic is on', () => {
    setNavStore('channels', []);
    setNavStore('dmThreads', []);
    expect(buildPaletteItems('english').map((i) => i.id)).toEqual(['act-lang']);
  });

  it('finds channels in another letter case and DMs by username', () => {
    expect(buildPaletteItems('GENERAL').map((i) => i.id)).toEqual(['ch-c1']);
    expect(buildPaletteItems('Omar').map((i) => i.id)).toEqual(['dm-d1']);
    expect(buildPaletteItems('').map((i) => i.type)).toEqual(['channel', 'channel', 'dm', 'action', 'action', 'action', 'action']);
  });

  it('a DM entry switches to the DM mode and opens the thread', () => {
    setNavStore({ navMode: 'server', activeServerId: 's1' });
    buildPaletteItems('omar')[0].run();
    expect(navStore.navMode).toBe('dms');
    expect(navStore.activeDmThreadId).toBe('d1');
  });

  it.each([
    [0, -1, 5, 4],
    [4, 1, 5, 0],
    [0, 1, 0, 0],
    [0, -1, 0, 0],
  ])('moveSelection(%i, %i, %i) = %i', (i, d, n, out) => {
    expect(moveSelection(i, d, n)).toBe(out);
  });

  it('typing after arrowing selects the first match again, so Enter runs it', async () => {
    setUserStore('currentUser', { id: 'u1', username: 'sara' } as never);
    setUiStore('showCommandPalette', true);
    render(() => <CommandPalette />);
    const input = await screen.findByTestId('palette-input');
    for (let i = 0; i < 4; i++) fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.input(input, { target: { value: 'omar' } });
    const [first] = screen.getAllByTestId('palette-item');
    expect(first.getAttribute('aria-selected')).toBe('true');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(uiStore.showCommandPalette).toBe(false);
    expect(navStore.activeDmThreadId).toBe('d1');
  });

  it('runs the selected entry with the keyboard and closes', async () => {
    setUserStore('currentUser', { id: 'u1', username: 'sara' } as never);
    setUiStore('showCommandPalette', true);
    render(() => <CommandPalette />);
    const input = await screen.findByTestId('palette-input');
    fireEvent.input(input, { target: { value: 'lounge' } });
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(uiStore.showCommandPalette).toBe(false);
    expect(voiceStore.stageChannelId).toBe('v1');
  });
});

describe('startApp', () => {
  it('subscribes the open server again after every (re)connect, and undoes its wiring', () => {
    vi.stubGlobal('fetch', fakeFetch(() => 'network').fetch);
    const opened: Array<() => void> = [];
    const onOpen = apiClient.onWebSocketOpen.bind(apiClient);
    vi.spyOn(apiClient, 'onWebSocketOpen').mockImplementation((cb) => (opened.push(cb), onOpen(cb)));
    const stop = startApp();
    setNavStore('activeServerId', 's1');
    const send = vi.spyOn(apiClient, 'sendWebSocketEvent').mockImplementation(() => {});
    opened.forEach((cb) => cb());
    expect(send.mock.calls[0][0]).toMatchObject({ type: 'client.subscribe_server', payload: { serverId: 's1' } });
    // The community's subscription (chat's catch-up follows the ready frame's resync).
    expect(apiClient.socket.listenerCount()).toEqual({ frames: 1, open: 1 });
    stop();
    expect(apiClient.socket.listenerCount()).toEqual({ frames: 0, open: 0 });
  });
});

describe('routes', () => {
  it('the overlay route starts nothing and shows the overlay view', async () => {
    location.hash = '#/overlay';
    expect(isOverlayRoute()).toBe(true);
    const f = fakeFetch(() => ({ status: 200, body: {} }));
    vi.stubGlobal('fetch', f.fetch);
    const bridge = installBridge({});
    render(() => <Router />);
    expect(await screen.findByTestId('overlay-view')).toBeTruthy();
    await new Promise((r) => setTimeout(r, 0));
    expect(f.calls).toHaveLength(0);
    // Only the overlay's own read of its window's always-on-top flag.
    expect(bridge.calls.map((c) => c.name)).toEqual(['plugin:window|is_always_on_top']);
  });

  it('the preview route with a query is not the preview route', async () => {
    location.hash = '#/dev/preview?x=1';
    vi.stubGlobal('fetch', fakeFetch(() => 'network').fetch);
    render(() => <Router />);
    expect(await screen.findByTestId('auth-screen')).toBeTruthy();
    expect(screen.queryByTestId('dev-preview')).toBeNull();
  });
});
