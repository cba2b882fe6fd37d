import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from './api';
import {
  _resetRestoreForTests,
  ageFromBirthDate,
  centredSquare,
  deleteOwnAccount,
  openUserSettings,
  restoreSessionOnStart,
  retryPendingRestore,
  saveProfileSettings,
  signOut,
  submitAuthForm,
  TEXT_AGE_REQUIRED,
  TEXT_BAD_BIRTH_DATE,
  TEXT_TOO_YOUNG,
  TEXT_SESSION_ENDED,
  TEXT_TERMS_REQUIRED,
  watchSessionRefusal,
} from './auth';
import { BIO_KEY, readLocalCopy, resetUserStore, setUserStore, userStore } from './stores/user';
import { resetUiStore, uiStore } from './stores/ui';
import { communityEndpoints } from '../community/api';
import { navStore, resetNavStore, setNavStore } from '../community/nav';
import { fakeFetch, installBridge, removeBridge, type Call, type Reply } from '../test/fakes';

let calls: Call[] = [];
function serve(handler: (c: Call) => Reply | Promise<Reply>) {
  const f = fakeFetch(handler);
  calls = f.calls;
  vi.stubGlobal('fetch', f.fetch);
}

const ME = { id: 'u1', username: 'sara', displayName: 'Sara', avatarColor: '#10B981' };
const session = { accessToken: 'a', refreshToken: 'r', user: ME };

beforeEach(() => {
  localStorage.clear();
  removeBridge();
  apiClient.clearSession();
  resetUserStore();
  resetUiStore();
  resetNavStore();
  _resetRestoreForTests();
  vi.spyOn(apiClient, 'connectWebSocket').mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  removeBridge();
});

function registration(fields: Partial<typeof userStore>) {
  setUserStore({
    authMode: 'register',
    authUsername: '  sara ',
    authPassword: ' pass word ',
    authTermsAccepted: true,
    authPrivacyAccepted: true,
    ...fields,
  });
}

describe('registration rules', () => {
  const today = new Date();
  const yearsAgo = (n: number) => `${today.getFullYear() - n}-01-01`;

  it.each([
    [{ authTermsAccepted: false, authAgeConfirmed: true }, TEXT_TERMS_REQUIRED],
    [{ authPrivacyAccepted: false, authAgeConfirmed: true }, TEXT_TERMS_REQUIRED],
    [{ authAgeConfirmed: false, authBirthDate: '' }, TEXT_AGE_REQUIRED],
    [{ authAgeConfirmed: false, authBirthDate: yearsAgo(12) }, TEXT_TOO_YOUNG],
    [{ authAgeConfirmed: true, authBirthDate: yearsAgo(10) }, TEXT_TOO_YOUNG],
    [{ authAgeConfirmed: false, authBirthDate: '2010-02-31' }, TEXT_BAD_BIRTH_DATE],
  ])('%j stops with its text and sends nothing', async (fields, text) => {
    serve(() => ({ status: 200, body: session }));
    registration(fields);
    await submitAuthForm();
    expect(uiStore.errorMessage).toBe(text);
    expect(calls).toHaveLength(0);
    expect(userStore.authBusy).toBe(false);
  });

  it('a birth date of 16 or more gives ageConfirmed; the display name falls back to the username', async () => {
    serve(() => ({ status: 200, body: session }));
    registration({ authAgeConfirmed: false, authBirthDate: yearsAgo(20), authDisplayName: '  ' });
    await submitAuthForm();
    expect(calls[0].body).toMatchObject({
      username: 'sara',
      displayName: 'sara',
      password: ' pass word ',
      ageConfirmed: true,
      birthDate: yearsAgo(20),
    });
    expect(userStore.currentUser?.id).toBe('u1');
    expect(userStore.authPassword).toBe('');
    expect(apiClient.connectWebSocket).toHaveBeenCalled();
  });

  it('computes ages on the day', () => {
    expect(ageFromBirthDate('2010-06-15', new Date(2026, 5, 14))).toBe(15);
    expect(ageFromBirthDate('2010-06-15', new Date(2026, 5, 15))).toBe(16);
    expect(ageFromBirthDate('junk')).toBeNull();
  });

  it('shows the service error on a failed sign-in', async () => {
    serve(() => ({ status: 401, body: { code: 'bad_credentials', message: 'بيانات الدخول غير صحيحة' } }));
    setUserStore({ authMode: 'login', authUsername: 'sara', authPassword: 'x' });
    await submitAuthForm();
    expect(uiStore.errorMessage).toBe('بيانات الدخول غير صحيحة');
    expect(userStore.currentUser).toBeNull();
  });
});

describe('session restore', () => {
  it('a cached user without tokens returns to the sign-in screen with a message', async () => {
    serve(() => ({ status: 200 }));
    setUserStore('currentUser', ME);
    await restoreSessionOnStart();
    expect(userStore.currentUser).toBeNull();
    expect(uiStore.errorMessage).toBe(TEXT_SESSION_ENDED);
    expect(calls).toHaveLength(0);
  });

  it('a session kept only in the session store is restored after the store answers', async () => {
    installBridge({
      load_secure_session: () => JSON.stringify(session),
      save_secure_session: () => null,
      clear_secure_session: () => null,
    });
    apiClient.loadSavedSession();
    serve((c) => (c.url.endsWith('/users/me') ? { status: 200, body: ME } : { status: 200, body: [{ id: 's1', name: 'S' }] }));
    await restoreSessionOnStart();
    expect(userStore.currentUser?.username).toBe('sara');
    expect(apiClient.connectWebSocket).toHaveBeenCalled();
    expect(calls.some((c) => c.url.endsWith('/api/v1/servers'))).toBe(true);
    expect(navStore.servers).toHaveLength(1);
  });

  it('an unreachable service keeps the session and retries after the next health check', async () => {
    apiClient.setSessionTokens('a', 'r', ME);
    setUserStore('currentUser', ME);
    serve(() => 'network');
    await restoreSessionOnStart();
    expect(userStore.currentUser?.id).toBe('u1');
    expect(userStore.restorePending).toBe(true);
    expect(apiClient.hasSavedSession()).toBe(true);
    serve((c) => (c.url.endsWith('/users/me') ? { status: 200, body: { ...ME, bio: 'hi' } } : { status: 200, body: [] }));
    await retryPendingRestore();
    expect(userStore.restorePending).toBe(false);
    expect(userStore.currentUser?.bio).toBe('hi');
    expect(apiClient.connectWebSocket).toHaveBeenCalled();
  });

  it('a refused restore signs out with a message', async () => {
    apiClient.setSessionTokens('a', 'r', ME);
    setUserStore('currentUser', ME);
    serve(() => ({ status: 401, body: { code: 'invalid_token' } }));
    await restoreSessionOnStart();
    expect(userStore.currentUser).toBeNull();
    expect(uiStore.errorMessage).toBe(TEXT_SESSION_ENDED);
    expect(apiClient.hasSavedSession()).toBe(false);
  });

  it('a refused refresh later on leaves no signed-in shell', async () => {
    const stop = watchSessionRefusal();
    apiClient.setSessionTokens('a', 'r', ME);
    setUserStore('currentUser', ME);
    setNavStore('servers', [{ id: 's1', name: 'S' }]);
    serve((c) => (c.url.endsWith('/auth/refresh') ? { status: 401, body: { code: 'x' } } : { status: 401, body: { code: 'u', message: 'expired' } }));
    await expect(communityEndpoints.listFriends()).rejects.toThrow('expired');
    stop();
    expect(userStore.currentUser).toBeNull();
    expect(uiStore.errorMessage).toBe(TEXT_SESSION_ENDED);
    expect(navStore.servers).toEqual([]);
  });
});

describe('own profile', () => {
  beforeEach(() => {
    apiClient.setSessionTokens('a', 'r', ME);
    setUserStore('currentUser', { ...ME });
  });

  it('opening and closing at once sends nothing and keeps the own name and avatar', async () => {
    serve(() => ({ status: 200, body: ME }));
    openUserSettings();
    await saveProfileSettings();
    expect(calls.filter((c) => c.url.endsWith('/users/me'))).toEqual([]);
    expect(userStore.currentUser).toMatchObject({ displayName: 'Sara', avatarColor: '#10B981' });
    expect(userStore.currentUser?.bio).toBeUndefined();
    expect(userStore.currentUser?.customStatus).toBeUndefined();
  });

  it('publishes no built-in text: empty fields start empty, and only what changed is sent', async () => {
    serve(() => ({ status: 200, body: { ...ME, customStatus: 'في اجتماع' } }));
    openUserSettings();
    expect(userStore.editBioStatus).toBe('');
    expect(userStore.editCustomStatus).toBe('');
    setUserStore('editCustomStatus', 'في اجتماع');
    await saveProfileSettings();
    const patches = calls.filter((c) => c.url.endsWith('/users/me'));
    expect(patches.map((c) => c.body)).toEqual([{ customStatus: 'في اجتماع' }]);
    expect(userStore.currentUser?.bio).toBeUndefined();
    expect(uiStore.infoMessage).toBe('تم حفظ إعدادات الحساب والملف الشخصي بنجاح ✨');
  });

  it('an edit taken back is not a change', async () => {
    serve(() => ({ status: 200, body: ME }));
    openUserSettings();
    setUserStore('editDisplayName', 'Sara K');
    setUserStore('editDisplayName', ' Sara ');
    await saveProfileSettings();
    expect(calls.filter((c) => c.url.endsWith('/users/me'))).toEqual([]);
  });

  it('a reply without bio keeps the bio that was sent', async () => {
    serve(() => ({ status: 200, body: { ...ME, bio: '' } }));
    openUserSettings();
    setUserStore('editBioStatus', 'my bio');
    await saveProfileSettings();
    expect(userStore.currentUser?.bio).toBe('my bio');
  });

  it('a save that needed a token refresh is still reported as saved', async () => {
    serve((c) => {
      if (c.url.endsWith('/auth/refresh')) return { status: 200, body: { accessToken: 'a2', refreshToken: 'r2' } };
      return c.headers.authorization === 'Bearer a2' ? { status: 200, body: { ...ME, displayName: 'Sara K' } } : { status: 401, body: { code: 'expired' } };
    });
    openUserSettings();
    setUserStore('editDisplayName', 'Sara K');
    await saveProfileSettings();
    expect(uiStore.infoMessage).toBe('تم حفظ إعدادات الحساب والملف الشخصي بنجاح ✨');
    expect(userStore.currentUser?.displayName).toBe('Sara K');
  });

  it('the own member entry takes the saved values at once', async () => {
    serve(() => ({ status: 200, body: ME }));
    setNavStore('members', [
      { userId: 'u9', username: 'x' },
      { userId: 'other-id', username: 'SARA' },
    ]);
    openUserSettings();
    setUserStore({ editDisplayName: 'S', editBioStatus: 'b', editCustomStatus: 'c', editBannerGradient: 'g' });
    await saveProfileSettings();
    expect(navStore.members[0]).toEqual({ userId: 'u9', username: 'x' });
    expect(navStore.members[1]).toMatchObject({ displayName: 'S', avatarColor: '#10B981', bannerColor: 'g', bio: 'b', customStatus: 'c' });
  });

  it('a failed save is reported as an error, not as saved', async () => {
    serve(() => ({ status: 500, body: { code: 'x', message: 'تعذر الحفظ' } }));
    openUserSettings();
    setUserStore('editBioStatus', 'bio');
    await saveProfileSettings();
    expect(uiStore.errorMessage).toBe('تعذر الحفظ');
    expect(uiStore.infoMessage).toBe('');
  });

  it('a late reply after sign-out does not bring the user back', async () => {
    let answer!: (r: Reply) => void;
    serve((c) => (c.url.endsWith('/users/me') ? new Promise<Reply>((r) => (answer = r)) : { status: 204 }));
    openUserSettings();
    setUserStore('editDisplayName', 'Sara K');
    const saving = saveProfileSettings();
    await new Promise((r) => setTimeout(r, 0));
    await signOut();
    answer({ status: 200, body: ME });
    await saving;
    expect(userStore.currentUser).toBeNull();
    expect(apiClient.getCachedUser()).toBeNull();
    expect(uiStore.infoMessage).toBe('');
  });

  it('keeps local copies per user and removes them on sign-out', async () => {
    serve(() => ({ status: 200, body: ME }));
    localStorage.setItem(BIO_KEY, JSON.stringify({ u2: 'other user bio' }));
    openUserSettings();
    setUserStore('editBioStatus', 'mine');
    await saveProfileSettings();
    expect(readLocalCopy(BIO_KEY, 'u1')).toBe('mine');
    await signOut();
    expect(readLocalCopy(BIO_KEY, 'u1')).toBeUndefined();
    expect(readLocalCopy(BIO_KEY, 'u2')).toBe('other user bio');
    expect(calls[calls.length - 1]?.body).toEqual({ refreshToken: 'r' });
  });
});

describe('account deletion', () => {
  beforeEach(() => {
    apiClient.setSessionTokens('a', 'r', ME);
    setUserStore('currentUser', { ...ME });
    setNavStore({ servers: [{ id: 's1', name: 'S' }], dmThreads: [{ id: 'd1', peerUsername: 'x' }] });
  });

  it('asks first and does nothing on refusal', async () => {
    serve(() => ({ status: 204 }));
    vi.spyOn(window, 'confirm').mockReturnValue(false);
    await deleteOwnAccount();
    expect(calls).toHaveLength(0);
    expect(userStore.currentUser?.id).toBe('u1');
  });

  it('clears the lists as sign-out does once confirmed', async () => {
    serve(() => ({ status: 204 }));
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await deleteOwnAccount();
    expect(calls[0].method).toBe('DELETE');
    expect(userStore.currentUser).toBeNull();
    expect(navStore.servers).toEqual([]);
    expect(navStore.dmThreads).toEqual([]);
    expect(uiStore.infoMessage).toBe('تم حذف حسابك وجميع جلساتك بنجاح.');
  });

  it('keeps everything when the service refuses', async () => {
    serve(() => ({ status: 403, body: { code: 'x', message: 'ممنوع' } }));
    vi.spyOn(window, 'confirm').mockReturnValue(true);
    await deleteOwnAccount();
    expect(uiStore.errorMessage).toBe('ممنوع');
    expect(userStore.currentUser?.id).toBe('u1');
    expect(navStore.servers).toHaveLength(1);
  });
});

it('takes the centred square of an image', () => {
  expect(centredSquare(300, 200)).toEqual({ side: 200, sx: 50, sy: 0 });
  expect(centredSquare(100, 180)).toEqual({ side: 100, sx: 0, sy: 40 });
});
