// Sign-in, registration, session restore, sign-out and the own profile.
import { readAsDataUrl } from './files';
import { apiClient } from './api';
import { errorText } from './native';
import type { RegisterRequest, User } from '@shared/records';
import { dict, setUiStore } from './stores/ui';
import { showNotice } from './stores/notifications';
import type { StoreFailure } from './session';
import {
  BANNER_KEY,
  BIO_KEY,
  DEFAULT_BANNER,
  type ProfileEditValues,
  resetEditFields,
  resetUserStore,
  readLocalCopy,
  removeLocalCopies,
  setUserStore,
  STATUS_KEY,
  userStore,
  writeLocalCopy,
} from './stores/user';
import { runBeforeSessionEnd, runOwnProfileChanged, runSessionEnd, runSettingsOpened, runSignedIn } from './registry';
import { ageFromBirthDate } from '@shared/age';

export const TEXT_TERMS_REQUIRED = 'يجب الموافقة الصريحة على شروط الاستخدام وسياسة الخصوصية لإنشاء حساب.';
export const TEXT_AGE_REQUIRED = 'يجب تأكيد أن عمرك 16 عاماً أو أكثر.';
export const TEXT_TOO_YOUNG = 'عمرك أقل من الحد الأدنى المسموح به للتسجيل (16 عاماً).';
export const TEXT_BAD_BIRTH_DATE = 'تاريخ الميلاد غير صالح.';
export const TEXT_SESSION_ENDED = 'انتهت جلستك، يرجى تسجيل الدخول مجدداً.';
export const TEXT_ACCOUNT_DELETED = 'تم حذف حسابك وجميع جلساتك بنجاح.';
export const TEXT_PROFILE_SAVED = 'تم حفظ إعدادات الحساب والملف الشخصي بنجاح ✨';
export const TEXT_CONFIRM_DELETE = 'هل أنت متأكد من حذف حسابك نهائياً؟ سيتم حذف جميع بياناتك ولا يمكن التراجع عن ذلك.';
export const MIN_AGE = 16;

export { ageFromBirthDate };

/** What the signed-in shell showed goes: the features' lists, the settings dialog and its edit fields. */
function clearShownLists(): void {
  runSessionEnd();
  setUiStore('showUserSettingsModal', false);
  resetEditFields();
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
    void runBeforeSessionEnd();
    endSignedInShell(TEXT_SESSION_ENDED);
  });
}

async function afterSignIn(user: User | undefined | null): Promise<void> {
  const me = user ?? apiClient.getCachedUser();
  setUserStore({ currentUser: me, authPassword: '', restorePending: false });
  apiClient.connectWebSocket();
  await runSignedIn(me);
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
        // A date that says the user is too young is not a missing confirmation.
        if (age === null || age < MIN_AGE) {
          setUiStore('errorMessage', age === null ? TEXT_BAD_BIRTH_DATE : TEXT_TOO_YOUNG);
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
    // The password is not kept once the request is over.
    setUserStore({ authBusy: false, authPassword: '' });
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

const toldStoreFailures = new Set<StoreFailure['kind']>();
let storeWatch: (() => void) | null = null;

export function _resetStoreNoticesForTests(): void {
  storeWatch?.();
  storeWatch = null;
  toldStoreFailures.clear();
}

/** The user hears once a run, in their language, that the device could not keep (or remove) the session. */
function watchSessionStore(): void {
  if (storeWatch) return;
  storeWatch = apiClient.session.onStoreFailed(({ kind }) => {
    if (toldStoreFailures.has(kind)) return;
    toldStoreFailures.add(kind);
    const d = dict();
    if (kind === 'save') showNotice(d.sessionNotSavedTitle, d.sessionNotSavedBody);
    else showNotice(d.sessionNotClearedTitle, d.sessionNotClearedBody);
  });
}

/** Reads the saved session at start-up; the cached user shows the shell at once. */
export function loadSavedSession(): void {
  watchSessionStore();
  apiClient.loadSavedSession();
  resetUserStore();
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
  await runSignedIn(user);
}

export async function restoreSessionOnStart(): Promise<void> {
  if (restoreStarted) return;
  restoreStarted = true;
  try {
    await apiClient.whenSessionLoaded();
  } catch {
    /* ignored */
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
  await runBeforeSessionEnd();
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
    await runBeforeSessionEnd();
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
    // A field the user has no value for starts empty (its placeholder shows), never from what was
    // there before; the banner shows the first gradient chosen. Nothing the user did not write is sent.
    setUserStore({
      editBannerGradient: banner || DEFAULT_BANNER,
      editBioStatus: bio || '',
      editCustomStatus: status || '',
    });
    setUserStore({ editOpenedWith: currentEditValues() });
  }
  setUserStore({ editCurrentPassword: '', editNewPassword: '' });
  runSettingsOpened();
  setUiStore('showUserSettingsModal', true);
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
  runOwnProfileChanged(next);
}

function currentEditValues(): ProfileEditValues {
  const u = userStore;
  return {
    displayName: u.editDisplayName.trim(),
    avatar: u.editAvatarValue.trim(),
    banner: u.editBannerGradient,
    bio: u.editBioStatus,
    status: u.editCustomStatus,
  };
}

export async function saveProfileSettings(): Promise<void> {
  const me = userStore.currentUser;
  if (!me) return;
  setUiStore({ errorMessage: '', infoMessage: '' });
  const u = userStore;
  const all = {
    displayName: u.editDisplayName.trim() || me.displayName || '',
    avatarColor: u.editAvatarValue.trim() || '#3B82F6',
    bannerColor: u.editBannerGradient,
    bio: u.editBioStatus,
    customStatus: u.editCustomStatus,
  };
  // Only what the user changed since the dialog opened goes out under their name.
  const opened = u.editOpenedWith;
  const now = currentEditValues();
  const values: Partial<typeof all> = {};
  if (!opened || now.displayName !== opened.displayName) values.displayName = all.displayName;
  if (!opened || now.avatar !== opened.avatar) values.avatarColor = all.avatarColor;
  if (!opened || now.banner !== opened.banner) values.bannerColor = all.bannerColor;
  if (!opened || now.bio !== opened.bio) values.bio = all.bio;
  if (!opened || now.status !== opened.status) values.customStatus = all.customStatus;
  const passwords = u.editNewPassword ? { currentPassword: u.editCurrentPassword, newPassword: u.editNewPassword } : {};
  setUserStore({ editOpenedWith: null });
  if (Object.keys(values).length === 0 && !u.editNewPassword) return;
  applyOwnProfileLocally(values);
  // A token refresh during the save keeps the epoch; a sign-out ends it.
  const epoch = apiClient.getSessionEpoch();
  try {
    const reply = await apiClient.updateProfile({ ...values, ...passwords });
    // A reply that arrives after sign-out (or another sign-in) changes nothing.
    const now = userStore.currentUser;
    if (!now || now.id !== me.id || apiClient.getSessionEpoch() !== epoch) return;
    const merged: User = { ...now, ...(reply ?? {}) };
    if (!reply?.bannerColor && values.bannerColor !== undefined) merged.bannerColor = values.bannerColor;
    if (!reply?.bio && values.bio !== undefined) merged.bio = values.bio;
    if (!reply?.customStatus && values.customStatus !== undefined) merged.customStatus = values.customStatus;
    setUserStore({ currentUser: merged, editCurrentPassword: '', editNewPassword: '' });
    setUiStore('infoMessage', TEXT_PROFILE_SAVED);
  } catch (err) {
    if (!userStore.currentUser || userStore.currentUser.id !== me.id || apiClient.getSessionEpoch() !== epoch) return;
    setUiStore('errorMessage', errorText(err));
    setUserStore({ editCurrentPassword: '', editNewPassword: '' });
  }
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
