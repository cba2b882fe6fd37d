import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { handleVoiceKeyDown as handleHotkeyDown, handleVoiceKeyUp as handleHotkeyUp } from '../voice/install';
import { resetUiStore, setUiStore, uiStore } from './stores/ui';
import { resetUserStore, setUserStore, userStore } from './stores/user';
import { resetNavStore, setNavStore } from '../community/nav';
import { resetVoiceStore, setVoiceStore, voiceStore } from '../voice/voice';
import { emptyTelemetry, roomController } from '../voice/room';
import { apiClient } from './api';
import UserSettingsModal from './views/user-settings-modal';
import AppShell from './views/app-shell';
import AuthScreen from './views/auth-screen';
import { flush, installBridge, removeBridge } from '../test/fakes';
import { MediaPicker } from './views/media-picker';
import type { User } from '@shared/records';
import { dialogStore, openProfile, resetDialogStore } from '../community/dialogs';

const ME: User = { id: 'u1', username: 'Sara', displayName: 'سارة', avatarColor: '#10B981' } as User;

beforeEach(() => {
  localStorage.clear();
  resetUiStore();
  resetDialogStore();
  resetUserStore();
  resetNavStore();
  resetVoiceStore();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.focus();
});

describe('push-to-talk on V', () => {
  const down = () => handleHotkeyDown(new KeyboardEvent('keydown', { code: 'KeyV', cancelable: true }));
  const up = () => handleHotkeyUp(new KeyboardEvent('keyup', { code: 'KeyV' }));

  it.each([
    ['on, in a call', true, true, false, [true, false]],
    ['off', false, true, false, []],
    ['no call', true, false, false, []],
    ['typing in a field', true, true, true, []],
  ])('%s', async (_name, ptt, connected, inField, calls) => {
    const mic = vi.spyOn(roomController, 'setMicrophoneEnabled').mockResolvedValue(false);
    setVoiceStore({ pttEnabled: ptt, telemetry: { ...emptyTelemetry(), connected } });
    const input = document.createElement('input');
    document.body.append(input);
    if (inField) input.focus();
    down();
    down(); // key repeat while held
    up();
    await vi.waitFor(() => expect(mic.mock.calls.map((c) => c[0])).toEqual(calls));
    expect(voiceStore.pttActive).toBe(false);
    input.remove();
  });
});

describe('settings: GIF avatar through the media picker', () => {
  beforeEach(() => {
    setUserStore({ currentUser: { ...ME }, editAvatarValue: ME.avatarColor });
    setUiStore({ showUserSettingsModal: true, settingsTab: 'profile' });
    vi.spyOn(apiClient, 'updateProfile').mockResolvedValue({ ...ME });
  });

  it('a pasted link becomes the avatar and closes only the picker', async () => {
    render(() => <UserSettingsModal />);
    fireEvent.click(await screen.findByTestId('settings-pick-gif'));
    const apply = screen.getByTestId('media-picker-apply-avatar') as HTMLButtonElement;
    expect(apply.disabled).toBe(true);
    fireEvent.input(screen.getByTestId('media-picker-link'), { target: { value: '  https://gifs.test/a.gif ' } });
    fireEvent.click(apply);
    expect(userStore.editAvatarValue).toBe('https://gifs.test/a.gif');
    expect(userStore.currentUser?.avatarColor).toBe('https://gifs.test/a.gif');
    expect(screen.queryByTestId('media-picker')).toBeNull();
    expect(uiStore.showUserSettingsModal).toBe(true);
  });

  it('Escape in the picker closes the picker, not the settings; the next Escape closes them', async () => {
    render(() => <UserSettingsModal />);
    const pick = await screen.findByTestId('settings-pick-gif');
    pick.focus();
    fireEvent.click(pick);
    const link = screen.getByTestId('media-picker-link');
    link.focus();
    fireEvent.keyDown(link, { key: 'Escape' });
    expect(screen.queryByTestId('media-picker')).toBeNull();
    expect(uiStore.showUserSettingsModal).toBe(true);
    expect(document.activeElement).toBe(pick);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(uiStore.showUserSettingsModal).toBe(false);
  });

  it('Escape inside the settings closes and saves them', async () => {
    render(() => <UserSettingsModal />);
    fireEvent.keyDown(await screen.findByTestId('settings-display-name'), { key: 'Escape' });
    expect(uiStore.showUserSettingsModal).toBe(false);
    expect(apiClient.updateProfile).toHaveBeenCalledTimes(1);
  });
});

describe('media picker banner', () => {
  it('applies the link as the own banner, then closes after a second', () => {
    vi.useFakeTimers();
    setUserStore({ currentUser: { ...ME } });
    const onClose = vi.fn();
    render(() => <MediaPicker onClose={onClose} onSelect={() => {}} />);
    fireEvent.input(screen.getByTestId('media-picker-link'), { target: { value: 'https://gifs.test/b.gif' } });
    fireEvent.click(screen.getByTestId('media-picker-apply-banner'));
    expect(userStore.editBannerGradient).toBe('https://gifs.test/b.gif');
    expect(userStore.currentUser?.bannerColor).toBe('https://gifs.test/b.gif');
    expect(screen.getByText('تم تطبيق الـ GIF كبانر بنجاح!')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1000);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('application shell', () => {
  beforeEach(() => setUserStore({ currentUser: { ...ME } }));

  it("the own profile's edit button opens the settings on the profile tab", async () => {
    setUiStore('settingsTab', 'audio');
    render(() => <AppShell />);
    openProfile({ id: 'u1', username: 'sara', displayName: 'سارة' });
    fireEvent.click(await screen.findByText('تعديل الملف'));
    expect(dialogStore.showProfileModal).toBe(false);
    expect(dialogStore.profileModalUser).toBeNull();
    expect(uiStore.settingsTab).toBe('profile');
    expect(uiStore.showUserSettingsModal).toBe(true);
  });

  it("another user's profile has no edit button", async () => {
    render(() => <AppShell />);
    openProfile({ id: 'u2', username: 'omar', displayName: 'Omar' });
    expect(await screen.findByTestId('profile-modal')).toBeTruthy();
    expect(screen.queryByText('تعديل الملف')).toBeNull();
  });

  it.each([
    ['server mode, text channel', 'server', 'text', false, true],
    ['theatre mode', 'server', 'text', true, false],
    ['DM mode', 'dms', 'text', false, false],
    ['voice stage', 'server', 'voice', false, false],
  ] as const)('member list: %s', async (_name, mode, kind, theater, shown) => {
    setNavStore({ navMode: mode, activeChannelKind: kind, activeDmThreadId: 'd1' });
    setVoiceStore('theaterMode', theater);
    render(() => <AppShell />);
    // The feature views load on first use; the rail is there once they have.
    await screen.findByTestId('server-rail');
    expect(screen.queryByTestId('member-list') !== null).toBe(shown);
  });
});

describe('sign-in screen in the frameless window', () => {
  afterEach(removeBridge);

  it('offers a drag strip and the window buttons in the desktop host', async () => {
    const bridge = installBridge({ window_close: () => null });
    render(() => <AuthScreen />);
    expect(screen.getByTestId('auth-window-strip').hasAttribute('data-qorvel-drag-region')).toBe(true);
    fireEvent.click(screen.getByTestId('win-close'));
    await flush();
    expect(bridge.calls.map((c) => c.name)).toEqual(['window_close']);
  });

  it('has no window strip in an ordinary browser', () => {
    render(() => <AuthScreen />);
    expect(screen.queryByTestId('auth-window-strip')).toBeNull();
    expect(screen.getByTestId('auth-form')).toBeTruthy();
  });
});
