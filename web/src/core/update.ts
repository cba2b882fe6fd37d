// Service health, release checks and the forced update.
import { createStore } from 'solid-js/store';
import { apiClient } from './api';
import { CLIENT_VERSION, isSecureBase } from './config';
import { errorText, invoke, isDesktopHost } from './native';
import type { ReleaseInfo } from '@shared/records';
import { setUiStore, uiStore } from './stores/ui';
import { setUserStore, userStore } from './stores/user';
import { notify } from './stores/notifications';
import { retryPendingRestore } from './auth';
import { inCall } from './registry';

function initial() {
  return {
    currentVersion: CLIENT_VERSION,
    availableUpdate: null as ReleaseInfo | null,
    isUpdating: false,
    lastNotifiedVersion: null as string | null,
    forceUpdateRequired: false,
    /** The last install failure, shown on the forced-update screen. */
    installError: '',
  };
}

const [state, setUpdateStore] = createStore(initial());
export { state as updateStore, setUpdateStore };

export function resetUpdateStore(): void {
  setUpdateStore(initial());
  inFlight = null;
  lastCheckStart = -Infinity;
  if (laterCheck) clearTimeout(laterCheck);
  laterCheck = null;
}

function versionParts(text: string): [number, number, number] {
  let t = text;
  if (t.startsWith('v')) t = t.slice(1);
  t = t.split('-')[0];
  const pieces = t.split('.');
  const num = (p: string | undefined) => {
    const m = /^\s*(\d+)/.exec(p ?? '');
    return m ? parseInt(m[1], 10) : 0;
  };
  return [num(pieces[0]), num(pieces[1]), num(pieces[2])];
}

export function isNewerVersion(candidate: string | null | undefined, current: string | null | undefined): boolean {
  if (!candidate || !current) return false;
  const a = versionParts(candidate);
  const b = versionParts(current);
  for (let i = 0; i < 3; i++) {
    if (a[i] !== b[i]) return a[i] > b[i];
  }
  return false;
}

export async function loadClientMeta(): Promise<void> {
  if (!isDesktopHost()) return;
  try {
    const meta = await invoke<{ version?: string } | null>('get_client_meta');
    if (meta && typeof meta.version === 'string' && meta.version) setUpdateStore('currentVersion', meta.version);
  } catch {
    /* ignored */
  }
}

/** Checks asked for by the service (release frames, refused versions) start at most this often. */
export const UPDATE_CHECK_MIN_INTERVAL_MS = 5000;

let inFlight: Promise<void> | null = null;
let lastCheckStart = -Infinity;
let laterCheck: ReturnType<typeof setTimeout> | null = null;

/** One check at a time: a call while one runs shares it. */
export function checkForUpdates(): Promise<void> {
  if (inFlight) return inFlight;
  lastCheckStart = Date.now();
  inFlight = runCheck().finally(() => {
    inFlight = null;
  });
  return inFlight;
}

/**
 * A check on the service's word: a burst of requests joins the running check,
 * and after a check has started the next one waits for the minimum interval.
 */
export function requestUpdateCheck(): void {
  if (inFlight || laterCheck) return;
  const wait = lastCheckStart + UPDATE_CHECK_MIN_INTERVAL_MS - Date.now();
  if (wait <= 0) {
    void checkForUpdates();
    return;
  }
  laterCheck = setTimeout(() => {
    laterCheck = null;
    void checkForUpdates();
  }, wait);
}

async function runCheck(): Promise<void> {
  setUserStore('apiBaseUrl', apiClient.setBaseUrl(userStore.apiBaseUrl));
  try {
    const health = await apiClient.checkHealth();
    setUserStore({
      serverOnline: health?.status === 'ok',
      dbStatus: typeof health?.database === 'string' && health.database ? health.database : 'connected',
    });
  } catch {
    setUserStore('serverOnline', false);
    return;
  }
  void retryPendingRestore();
  // Release records steer the installer: only trust them from a secure base,
  // also when the request itself moved to the fallback.
  if (!isSecureBase(apiClient.getBaseUrl())) return;
  let release: ReleaseInfo;
  try {
    release = await apiClient.getLatestRelease();
  } catch {
    return;
  }
  if (!isSecureBase(apiClient.getBaseUrl())) return;
  if (!release || typeof release !== 'object') return;
  const current = state.currentVersion;
  const newer = isNewerVersion(release.version, current);
  const minimum = release.minimumSupportedVersion || release.version;
  const belowMinimum = isNewerVersion(minimum, current);
  if (!newer && !belowMinimum) {
    setUpdateStore({ forceUpdateRequired: false, availableUpdate: null });
    return;
  }
  if (belowMinimum || (release.forceUpdate === true && newer)) {
    setUpdateStore({ forceUpdateRequired: true, availableUpdate: release });
    return;
  }
  const size = typeof release.sizeBytes === 'number' ? release.sizeBytes : 1;
  if (release.version && newer && size > 0) {
    setUpdateStore({ forceUpdateRequired: false, availableUpdate: release });
    if (state.lastNotifiedVersion !== release.version) {
      setUpdateStore('lastNotifiedVersion', release.version);
      notify(
        `تحديث جديد متوفر للقورفل 🚀 (v${release.version})`,
        'تم توفير إصدار جديد بميزات وتحسينات جديدة. يمكنك التحديث من أعلى التطبيق.',
        'rocket',
        'النظام',
        () => void installUpdate(),
      );
    }
    return;
  }
  setUpdateStore({ forceUpdateRequired: false, availableUpdate: null });
}

export const CONFIRM_UPDATE_AR =
  'أنت متصل حالياً بمكالمة صوتية أو سيرفر. تثبيت التحديث سيعيد تشغيل التطبيق ويقطع الاتصال مؤقتاً.\n\nهل ترغب بالمتابعة وتثبيت التحديث الآن؟';
export const CONFIRM_UPDATE_EN =
  'You are currently in an active voice call or server. Installing the update will restart the app and temporarily disconnect you.\n\nDo you want to proceed and install now?';

export async function installUpdate(): Promise<void> {
  const release = state.availableUpdate;
  if (!release || state.isUpdating) return;
  if (inCall()) {
    const text = uiStore.locale === 'ar' ? CONFIRM_UPDATE_AR : CONFIRM_UPDATE_EN;
    if (!window.confirm(text)) return;
  }
  setUpdateStore({ isUpdating: true, installError: '' });
  setUiStore('errorMessage', '');
  try {
    await invoke('install_update', { downloadUrl: release.downloadUrl ?? '', expectedSha256: release.sha256 || null });
  } catch (err) {
    const text = errorText(err);
    setUpdateStore({ isUpdating: false, installError: text });
    setUiStore('errorMessage', text);
  }
}

/** Only https links, handed to the system browser. */
export function isManualDownloadLink(url: string | undefined | null): boolean {
  if (!url) return false;
  try {
    return new URL(url).protocol === 'https:';
  } catch {
    return false;
  }
}

export function openManualDownload(): void {
  const url = state.availableUpdate?.downloadUrl;
  if (!isManualDownloadLink(url)) return;
  window.open(url as string, '_blank', 'noopener,noreferrer');
}
