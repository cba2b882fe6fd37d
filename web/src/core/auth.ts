// Sign-in, registration, session restore, sign-out and the own profile.
import { apiClient } from './api';
import { errorText } from './native';
import type { RegisterRequest, User } from '@shared/records';
import { setUiStore, uiStore } from './stores/ui';
import {
  BANNER_KEY,
  BIO_KEY,
  readLocalCopy,
  removeLocalCopies,
  setUserStore,
  STATUS_KEY,
  userStore,
  writeLocalCopy,
} from './stores/user';
import { clearNavLists, loadServersAndDms, navStore, setNavStore } from '../community/nav';
import { setMessagesStore } from '../chat/messages';
import { roomController } from '../voice/room';
import { refreshAudioDevices } from '../voice/voice';

export const TEXT_TERMS_REQUIRED = 'يجب الموافقة الصريحة على شروط الاستخدام وسياسة الخصوصية لإنشاء حساب.';
export const TEXT_AGE_REQUIRED = 'يجب تأكيد أن عمرك 16 عاماً أو أكثر.';
export const TEXT_SESSION_ENDED = 'انتهت جلستك، يرجى تسجيل الدخول مجدداً.';
export const TEXT_ACCOUNT_DELETED = 'تم حذف حسابك وجميع جلساتك بنجاح.';
export const TEXT_PROFILE_SAVED = 'تم حفظ إعدادات الحساب والملف الشخصي بنجاح ✨';
export const TEXT_CONFIRM_DELETE = 'هل أنت متأكد من حذف حسابك نهائياً؟ سيتم حذف جميع بياناتك ولا يمكن التراجع عن ذلك.';
export const MIN_AGE = 16;

/** Whole years between a year-month-day date and today; null when it is not a real date. */
export function ageFromBirthDate(text: string, today: Date = new Date()): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text.trim());
  if (!m) return null;
  const y = Number(m[1]);
  const mo = Number(m[2]);
  const d = Number(m[3]);
  const date = new Date(Date.UTC(y, mo - 1, d));
  if (date.getUTCFullYear() !== y || date.getUTCMonth() !== mo - 1 || date.getUTCDate() !== d) return null;
  let age = today.getFullYear() - y;
  if (today.getMonth() + 1 < mo || (today.getMonth() + 1 === mo && today.getDate() < d)) age--;
  return age;
}

function clearShownLists(): void {
  clearNavLists();
  setMessagesStore('messages', []);
}

function endSignedInShell(message: string): void {
  setUserStore({ currentUser: null, restorePending: false });
  clearShownLists();
  setUiStore({ errorMessage: message, showUserSettingsModal: false, showCommandPalette: false });
}

/** A refused token refresh leaves no signed-in shell behind. */
export function watchSessionRefusal(): () => void {
  return apiClient.onSessionRefused(() => {
    if (!userStore.currentUser) return;
    void roomController.disconnectRoom();
    endSignedInShell(TEXT_SESSION_ENDED);
  });
}

async function afterSignIn(user: User | undefined | null): Promise<void> {
  setUserStore({ currentUser: user ?? apiClient.getCachedUser(), authPassword: '', restorePending: false });
  apiClient.connectWebSocket();
  await loadServersAndDms();
}

export async function submitAuthForm(e?: Event): Promise<void> {
  e?.preventDefault();
  setUiStore({ errorMessage: '', infoMessage: '' });
  setUserStore('authBusy', true);
  try {
    const u = userStore;
    if (u.authMode === 'register') {
      if (!u.authTermsAccepted || !u.authPrivacyAccepted) {
        setUiStore('errorMessage', TEXT_TERMS_REQUIRED);
        return;
      }
      const birthDate = u.authBirthDate.trim();
      if (birthDate) {
        const age = ageFromBirthDate(birthDate);
        if (age === null || age < MIN_AGE) {
          setUiStore('errorMessage', TEXT_AGE_REQUIRED);
          return;
        }
      } else if (!u.authAgeConfirmed) {
        setUiStore('errorMessage', TEXT_AGE_REQUIRED);
        return;
      }
      const username = u.authUsername.trim();
      const req: RegisterRequest = {
        username,
        displayName: u.authDisplayName.trim() || username,
        password: u.authPassword,
        avatarColor: u.authAvatarColor,
        ageConfirmed: true,
        parentalConsentConfirmed: u.authParentalConsentConfirmed,
        termsAccepted: u.authTermsAccepted,
        privacyAccepted: u.authPrivacyAccepted,
      };
      if (birthDate) req.birthDate = birthDate;
      const session = await apiClient.register(req);
      await afterSignIn(session.user);
    } else {
      const session = await apiClient.login({ username: u.authUsername.trim(), password: u.authPassword });
      await afterSignIn(session.user);
    }
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
  } finally {
    setUserStore('authBusy', false);
  }
}

function withLocalCopies(user: User): User {
  const merged: User = { ...user };
  const pick = (value: string | undefined, key: string) => (value ? value : readLocalCopy(key, user.id));
  const banner = pick(user.bannerColor, BANNER_KEY);
  const bio = pick(user.bio, BIO_KEY);
  const status = pick(user.customStatus, STATUS_KEY);
  if (banner) merged.bannerColor = banner;
  else delete merged.bannerColor;
  if (bio) merged.bio = bio;
  else delete merged.bio;
  if (status) merged.customStatus = status;
  else delete merged.customStatus;
  return merged;
}

let restoreStarted = false;

export function _resetRestoreForTests(): void {
  restoreStarted = false;
}

async function runRestore(): Promise<void> {
  const wasShown = !!userStore.currentUser;
  const outcome = await apiClient.restoreSession();
  if (outcome.status === 'superseded') return;
  if (outcome.status === 'unreachable') {
    // Keep the session and the cached user; the next health check retries.
    setUserStore('restorePending', true);
    return;
  }
  if (outcome.status === 'signed-out') {
    if (wasShown || userStore.currentUser) endSignedInShell(TEXT_SESSION_ENDED);
    else setUserStore({ currentUser: null, restorePending: false });
    return;
  }
  const user = withLocalCopies(outcome.user);
  setUserStore({ currentUser: user, restorePending: false });
  if (user.bannerColor) setUserStore('editBannerGradient', user.bannerColor);
  if (user.bio) setUserStore('editBioStatus', user.bio);
  if (user.customStatus) setUserStore('editCustomStatus', user.customStatus);
  apiClient.connectWebSocket();
  await loadServersAndDms();
}

export async function restoreSessionOnStart(): Promise<void> {
  if (restoreStarted) return;
  restoreStarted = true;
  if (apiClient.vaultLoadPromise) {
    try {
      await apiClient.vaultLoadPromise;
    } catch {
      /* ignored */
    }
  }
  if (!apiClient.hasSavedSession()) {
    // A cached user without tokens must not keep a signed-in shell on screen.
    if (userStore.currentUser) endSignedInShell(TEXT_SESSION_ENDED);
    return;
  }
  await runRestore();
}

/** Run by the health check once the service answers again. */
export async function retryPendingRestore(): Promise<void> {
  if (!userStore.restorePending) return;
  if (!apiClient.hasSavedSession()) {
    endSignedInShell(TEXT_SESSION_ENDED);
    return;
  }
  setUserStore('restorePending', false);
  await runRestore();
}

export async function signOut(): Promise<void> {
  const userId = userStore.currentUser?.id;
  await roomController.disconnectRoom();
  await apiClient.logout();
  removeLocalCopies(userId);
  setUserStore({ currentUser: null, restorePending: false });
  clearShownLists();
}

export async function deleteOwnAccount(): Promise<void> {
  if (!userStore.currentUser) return;
  if (typeof window.confirm === 'function' && !window.confirm(TEXT_CONFIRM_DELETE)) return;
  const userId = userStore.currentUser.id;
  setUiStore({ errorMessage: '', infoMessage: '' });
  try {
    await roomController.disconnectRoom();
    await apiClient.deleteAccount();
  } catch (err) {
    setUiStore('errorMessage', errorText(err));
    return;
  }
  removeLocalCopies(userId);
  setUserStore({ currentUser: null, restorePending: false });
  clearShownLists();
  setUiStore('infoMessage', TEXT_ACCOUNT_DELETED);
}

export function openUserSettings(): void {
  const user = userStore.currentUser;
  if (user) {
    const pick = (value: string | undefined, key: string) => (value ? value : readLocalCopy(key, user.id));
    setUserStore({
      editDisplayName: user.displayName ?? '',
      editAvatarValue: user.avatarColor || '#3B82F6',
    });
    const banner = pick(user.bannerColor, BANNER_KEY);
    const bio = pick(user.bio, BIO_KEY);
    const status = pick(user.customStatus, STATUS_KEY);
    if (banner) setUserStore('editBannerGradient', banner);
    if (bio) setUserStore('editBioStatus', bio);
    if (status) setUserStore('editCustomStatus', status);
  }
  setUserStore({ editCurrentPassword: '', editNewPassword: '' });
  void refreshAudioDevices();
  setUiStore('showUserSettingsModal', true);
}

function sameUser(a: { id?: string; userId?: string; username?: string }, me: User): boolean {
  const id = a.id ?? a.userId;
  if (id && id === me.id) return true;
  return !!a.username && !!me.username && a.username.toLowerCase() === me.username.toLowerCase();
}

/** Updates the signed-in user's record, its local copies and the views that show it. */
export function applyOwnProfileLocally(patch: Partial<User>): void {
  const me = userStore.currentUser;
  if (!me) return;
  const next = { ...me, ...patch };
  setUserStore({ currentUser: next });
  if (patch.bannerColor !== undefined) writeLocalCopy(BANNER_KEY, me.id, patch.bannerColor);
  if (patch.bio !== undefined) writeLocalCopy(BIO_KEY, me.id, patch.bio);
  if (patch.customStatus !== undefined) writeLocalCopy(STATUS_KEY, me.id, patch.customStatus);
  const shown = uiStore.profileModalUser;
  if (shown && sameUser(shown, me)) setUiStore({ profileModalUser: { ...shown, ...next } });
  const members = navStore.members;
  if (members.some((m) => sameUser(m, me))) {
    setNavStore(
      'members',
      members.map((m) =>
        sameUser(m, me)
          ? {
              ...m,
              displayName: next.displayName,
              avatarColor: next.avatarColor,
              bannerColor: next.bannerColor,
              bio: next.bio,
              customStatus: next.customStatus,
            }
          : m,
      ),
    );
  }
}

export async function saveProfileSettings(): Promise<void> {
  const me = userStore.currentUser;
  if (!me) return;
  setUiStore({ errorMessage: '', infoMessage: '' });
  const u = userStore;
  const values = {
    displayName: u.editDisplayName.trim() || me.displayName || '',
    avatarColor: u.editAvatarValue.trim() || '#3B82F6',
    bannerColor: u.editBannerGradient,
    bio: u.editBioStatus,
    customStatus: u.editCustomStatus,
  };
  applyOwnProfileLocally(values);
  // A token refresh during the save keeps the epoch; a sign-out ends it.
  const epoch = apiClient.getSessionEpoch();
  try {
    const reply = await apiClient.updateProfile({
      ...values,
      currentPassword: u.editCurrentPassword,
      newPassword: u.editNewPassword,
    });
    // A reply that arrives after sign-out (or another sign-in) changes nothing.
    const now = userStore.currentUser;
    if (!now || now.id !== me.id || apiClient.getSessionEpoch() !== epoch) return;
    const merged: User = { ...now, ...(reply ?? {}) };
    if (!reply?.bannerColor) merged.bannerColor = values.bannerColor;
    if (!reply?.bio) merged.bio = values.bio;
    if (!reply?.customStatus) merged.customStatus = values.customStatus;
    setUserStore({ currentUser: merged, editCurrentPassword: '', editNewPassword: '' });
    setUiStore('infoMessage', TEXT_PROFILE_SAVED);
  } catch (err) {
    if (!userStore.currentUser || userStore.currentUser.id !== me.id || apiClient.getSessionEpoch() !== epoch) return;
    setUiStore('errorMessage', errorText(err));
  }
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(file);
  });
}

/** The centred square of a width × height image: its side and offsets. */
export function centredSquare(width: number, height: number): { side: number; sx: number; sy: number } {
  const side = Math.min(width, height);
  return { side, sx: (width - side) / 2, sy: (height - side) / 2 };
}

export async function pickAvatarFile(e: Event): Promise<void> {
  const input = e.target as HTMLInputElement | null;
  const file = input?.files?.[0];
  if (!file) return;
  try {
    if (file.type === 'image/gif' || file.name.toLowerCase().endsWith('.gif')) {
      setUserStore('editAvatarValue', await readAsDataUrl(file));
      return;
    }
    const url = await readAsDataUrl(file);
    const img = new Image();
    await new Promise<void>((resolve, reject) => {
      img.onload = () => resolve();
      img.onerror = () => reject(new Error('decode failed'));
      img.src = url;
    });
    const { side, sx, sy } = centredSquare(img.naturalWidth, img.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = 180;
    canvas.height = 180;
    const ctx = canvas.getContext('2d');
    if (!ctx || side <= 0) return;
    ctx.drawImage(img, sx, sy, side, side, 0, 0, 180, 180);
    setUserStore('editAvatarValue', canvas.toDataURL('image/webp', 0.9));
  } catch {
    /* a file that does not decode leaves the value unchanged */
  }
}
