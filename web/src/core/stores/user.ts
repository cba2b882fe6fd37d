// The signed-in user and the form and edit fields around it.
import { createStore } from 'solid-js/store';
import { apiClient } from '../api';
import type { ActiveGame, User } from '@shared/records';

export const SHARE_ACTIVITY_KEY = 'qorvel_share_activity';
export const BANNER_KEY = 'qorvel_banner_gradient';
export const BIO_KEY = 'qorvel_user_bio';
export const STATUS_KEY = 'qorvel_custom_status';

export const AVATAR_COLORS = ['#3B82F6', '#10B981', '#8B5CF6', '#EC4899', '#F59E0B', '#EF4444', '#06B6D4', '#6366F1'];
export const BANNER_GRADIENTS = [
  'linear-gradient(135deg, #2563eb, #0ea5e9)',
  'linear-gradient(135deg, #7c3aed, #ec4899)',
  'linear-gradient(135deg, #059669, #10b981)',
  'linear-gradient(135deg, #ea580c, #f59e0b)',
  'linear-gradient(135deg, #0f172a, #334155)',
];
export const DEFAULT_BANNER = BANNER_GRADIENTS[0];
export const DEFAULT_BIO = 'أهلاً بك في ملفي الشخصي في قورفل 👋';
export const DEFAULT_STATUS = 'متواجد في قورفل ✨';

/** Local copies of profile fields, kept per user id as a JSON object under one key. */
function readMap(key: string): Record<string, string> {
  try {
    const v = JSON.parse(localStorage.getItem(key) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, string>) : {};
  } catch {
    return {};
  }
}

export function readLocalCopy(key: string, userId: string | undefined | null): string | undefined {
  if (!userId) return undefined;
  const v = readMap(key)[userId];
  return typeof v === 'string' ? v : undefined;
}

export function writeLocalCopy(key: string, userId: string | undefined | null, value: string): void {
  if (!userId) return;
  try {
    localStorage.setItem(key, JSON.stringify({ ...readMap(key), [userId]: value }));
  } catch {
    /* ignored */
  }
}

export function removeLocalCopies(userId: string | undefined | null): void {
  if (!userId) return;
  for (const key of [BANNER_KEY, BIO_KEY, STATUS_KEY]) {
    try {
      const map = readMap(key);
      if (!(userId in map)) continue;
      delete map[userId];
      if (Object.keys(map).length) localStorage.setItem(key, JSON.stringify(map));
      else localStorage.removeItem(key);
    } catch {
      /* ignored */
    }
  }
}

function readShareActivity(): boolean {
  try {
    return localStorage.getItem(SHARE_ACTIVITY_KEY) !== 'false';
  } catch {
    return true;
  }
}

/** The profile edit fields as the settings dialog opened with them. */
export interface ProfileEditValues {
  displayName: string;
  avatar: string;
  banner: string;
  bio: string;
  status: string;
}

function initialUser() {
  const cached = apiClient.getCachedUser();
  const id = cached?.id;
  return {
    currentUser: cached as User | null,
    authMode: 'register' as 'register' | 'login',
    authUsername: '',
    authDisplayName: '',
    authPassword: '',
    authAvatarColor: '#3B82F6',
    authBirthDate: '',
    authAgeConfirmed: false,
    authParentalConsentConfirmed: false,
    authTermsAccepted: false,
    authPrivacyAccepted: false,
    authBusy: false,
    apiBaseUrl: apiClient.getBaseUrl(),
    serverOnline: null as boolean | null,
    /** The real-time socket: open, dropped, or null while none is expected (signed out). */
    socketOnline: null as boolean | null,
    dbStatus: 'checking',
    currentGameActivity: null as ActiveGame | null,
    shareActivity: readShareActivity(),
    editDisplayName: '',
    editAvatarValue: '#3B82F6',
    editBannerGradient: readLocalCopy(BANNER_KEY, id) ?? DEFAULT_BANNER,
    // The built-in texts are what an empty field suggests (placeholders), never values.
    editBioStatus: readLocalCopy(BIO_KEY, id) ?? '',
    editCustomStatus: readLocalCopy(STATUS_KEY, id) ?? '',
    editCurrentPassword: '',
    editNewPassword: '',
    /** What the edit fields held when the settings opened: a save sends only what differs. */
    editOpenedWith: null as ProfileEditValues | null,
    /** A restore that could not reach the service; retried by the next health check. */
    restorePending: false,
  };
}

const [state, setUserStore] = createStore(initialUser());
export { state as userStore, setUserStore };

export function resetUserStore(): void {
  setUserStore(initialUser());
}

/** The settings edit fields as for nobody: the next user starts from their own values, not the last user's. */
export function resetEditFields(): void {
  setUserStore({
    editDisplayName: '',
    editAvatarValue: '#3B82F6',
    editBannerGradient: DEFAULT_BANNER,
    editBioStatus: '',
    editCustomStatus: '',
    editCurrentPassword: '',
    editNewPassword: '',
    editOpenedWith: null,
  });
}

/** What the connection indicator shows: the health check, and the socket while one is expected. */
export function serviceConnected(): boolean {
  return state.serverOnline === true && state.socketOnline !== false;
}

export function setShareActivity(on: boolean): void {
  setUserStore('shareActivity', on);
  try {
    localStorage.setItem(SHARE_ACTIVITY_KEY, on ? 'true' : 'false');
  } catch {
    /* ignored */
  }
}
