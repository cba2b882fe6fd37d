// What one account leaves behind for the next on the same page: settings fields, timers, the age rule.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from './api';
import { ageFromBirthDate, deleteOwnAccount, openUserSettings, signOut } from './auth';
import { closeUserSettings } from './views/settings-parts';
import { DEFAULT_BANNER, resetUserStore, setUserStore, userStore } from './stores/user';
import { resetUiStore, setUiStore, uiStore } from './stores/ui';
import { notificationStore, notify, resetNotificationStore, TOAST_LIFETIME_MS } from './stores/notifications';
import { ageFromBirthDate as serviceAge } from '@shared/age';
import { messagesStore } from '../chat/state';
import { resetMessagesStore, showTypingIndicator, TYPING_BANNER_MS } from '../chat/messages';
import { resetNavStore, setNavStore } from '../community/nav';
import { dialogStore, openProfile, setDialogStore } from '../community/dialogs';
import { setVoiceStore, voiceStore } from '../voice/voice';
import { fakeFetch, type Call } from '../test/fakes';

const OLD = { id: 'u1', username: 'sara', displayName: 'Sara', bannerColor: 'linear-gradient(red, red)', bio: 'old bio', customStatus: 'old status' };
const NEXT = { id: 'u2', username: 'omar', displayName: 'Omar' };

let calls: Call[] = [];
beforeEach(() => {
  localStorage.clear();
  apiClient.clearSession();
  resetUserStore();
  resetUiStore();
  resetNavStore();
  const f = fakeFetch(() => ({ status: 204 }));
  calls = f.calls;
  vi.stubGlobal('fetch', f.fetch);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function signedInWithOpenSettings(): void {
  apiClient.setSessionTokens('a', 'r', OLD);
  setUserStore('currentUser', { ...OLD });
  openUserSettings();
  setUserStore({ editBioStatus: 'typed but not saved', editCurrentPassword: 'secret-1' });
}

describe('the settings dialog at the end of a session', () => {
  const ends: Array<[string, () => Promise<void>]> = [
    [
      'account deletion',
      async () => {
        vi.spyOn(window, 'confirm').mockReturnValue(true);
        await deleteOwnAccount();
      },
    ],
    ['sign-out', () => signOut()],
  ];

  it.each(ends)('%s closes it and resets every edit field', async (_name, end) => {
    signedInWithOpenSettings();
    expect(uiStore.showUserSettingsModal).toBe(true);
    await end();
    expect(userStore.currentUser).toBeNull();
    expect(uiStore.showUserSettingsModal).toBe(false);
    expect({
      name: userStore.editDisplayName,
      banner: userStore.editBannerGradient,
      bio: userStore.editBioStatus,
      status: userStore.editCustomStatus,
      current: userStore.editCurrentPassword,
    }).toEqual({ name: '', banner: DEFAULT_BANNER, bio: '', status: '', current: '' });
  });

  it.each(ends)("after %s the next user's settings show their own values, and closing saves none of the last user's", async (_name, end) => {
    signedInWithOpenSettings();
    await end();
    apiClient.setSessionTokens('b', 'r2', NEXT);
    setUserStore('currentUser', { ...NEXT });
    openUserSettings();
    expect([userStore.editBannerGradient, userStore.editBioStatus, userStore.editCustomStatus]).toEqual([DEFAULT_BANNER, '', '']);
    calls.length = 0;
    setUserStore('editCustomStatus', 'new');
    closeUserSettings();
    await new Promise((r) => setTimeout(r, 0));
    const patch = calls.find((c) => c.method === 'PATCH');
    // Only what the next user changed goes out; nothing of the last user's.
    expect(patch?.body).toEqual({ customStatus: 'new' });
  });

  it.each(ends)("%s closes the features' dialogs too", async (_name, end) => {
    signedInWithOpenSettings();
    openProfile({ id: 'u9', username: 'someone' });
    setDialogStore({ showServerModal: true, serverModalTab: 'join' });
    setVoiceStore('showScreenShareModal', true);
    await end();
    expect([dialogStore.showProfileModal, dialogStore.profileModalUser, dialogStore.showServerModal, voiceStore.showScreenShareModal]).toEqual([
      false,
      null,
      false,
      false,
    ]);
  });

  it('opening the settings for a user without a value does not keep the field of the one before', () => {
    setUserStore({ currentUser: { ...OLD } });
    openUserSettings();
    expect(userStore.editBioStatus).toBe('old bio');
    setUiStore('showUserSettingsModal', false);
    setUserStore({ currentUser: { ...NEXT } });
    openUserSettings();
    expect(userStore.editBioStatus).toBe('');
  });
});

describe('timers', () => {
  beforeEach(() => {
    resetMessagesStore();
    resetNotificationStore();
  });

  it('the typing line stays for the last typer its full time', () => {
    vi.useFakeTimers();
    setNavStore('activeTextChannelId', 'c1');
    showTypingIndicator('c1', 'u3', 'Lina');
    vi.advanceTimersByTime(TYPING_BANNER_MS - 500);
    showTypingIndicator('c1', 'u4', 'Omar');
    vi.advanceTimersByTime(600);
    expect(messagesStore.typingBanner).toBe('Omar ...');
    vi.advanceTimersByTime(TYPING_BANNER_MS);
    expect(messagesStore.typingBanner).toBe('');
  });

  it('a reset cancels the typing and toast timers of the session before', () => {
    vi.useFakeTimers();
    setNavStore('activeTextChannelId', 'c1');
    showTypingIndicator('c1', 'u3', 'Lina');
    notify('old session');
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    resetMessagesStore();
    resetNotificationStore();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(TOAST_LIFETIME_MS - 1000);
    notify('new session');
    vi.advanceTimersByTime(2000);
    expect(notificationStore.toasts.map((t) => t.title)).toEqual(['new session']);
  });
});

describe('age from a birth date', () => {
  const zones = ['UTC', 'Asia/Riyadh', 'America/Los_Angeles', 'Pacific/Kiritimati'];
  let saved: string | undefined;
  beforeEach(() => (saved = process.env.TZ));
  afterEach(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });

  it.each(zones)('is the same on the page and in the service around midnight (%s)', (zone) => {
    process.env.TZ = zone;
    // 23:30 UTC on the day before the 16th birthday: already the birthday in Riyadh, not yet in UTC.
    const now = new Date(Date.UTC(2026, 5, 14, 23, 30));
    expect(ageFromBirthDate('2010-06-15', now)).toBe(15);
    expect(ageFromBirthDate('2010-06-15', now)).toBe(serviceAge('2010-06-15', now));
    expect(ageFromBirthDate('2010-06-15', new Date(Date.UTC(2026, 5, 15, 0, 30)))).toBe(16);
  });
});
