import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient } from './api';
import { CLIENT_VERSION } from './config';
import {
  UPDATE_CHECK_MIN_INTERVAL_MS,
  checkForUpdates,
  installUpdate,
  isManualDownloadLink,
  isNewerVersion,
  loadClientMeta,
  resetUpdateStore,
  setUpdateStore,
  updateStore,
} from './update';
import { resetUserStore, setUserStore, userStore } from './stores/user';
import { notificationStore, resetNotificationStore } from './stores/notifications';
import { resetUiStore, uiStore } from './stores/ui';
import { setVoiceStore, resetVoiceStore } from '../voice/voice';
import { fakeFetch, installBridge, removeBridge, type Reply } from '../test/fakes';
import { handleServerEvent } from './dispatcher';

function serve(release: Reply, health: Reply = { status: 200, body: { status: 'ok', database: 'up' } }) {
  const f = fakeFetch((c) => (c.url.endsWith('/healthz') ? health : c.url.endsWith('/releases/latest') ? release : { status: 404 }));
  vi.stubGlobal('fetch', f.fetch);
  return f.calls;
}

beforeEach(() => {
  localStorage.clear();
  removeBridge();
  resetUpdateStore();
  resetUserStore();
  resetUiStore();
  resetNotificationStore();
  resetVoiceStore();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeBridge();
  vi.useRealTimers();
});

describe('isNewerVersion', () => {
  it.each([
    ['v1.2.3-beta', '1.2.2', true],
    ['1.2', '1.2.0', false],
    ['1.10.0', '1.9.9', true],
    ['1.2.3.9', '1.2.3', false],
    ['x.1', '0.0.9', true],
    ['', '1.0.0', false],
    ['1.0.0', '', false],
    ['V1.0.1', '1.0.0', false],
    [' 2.0', '1.9', true],
    ['0.9.3', '0.9.3', false],
    ['0.9.2', '0.9.3', false],
  ])('%j over %j is %s', (a, b, out) => {
    expect(isNewerVersion(a, b)).toBe(out);
  });
});

describe('release frames', () => {
  const releases = (calls: { url: string }[]) => calls.filter((c) => c.url.endsWith('/releases/latest')).length;

  it('a burst of 1,000 release frames makes one check; a later frame waits for the minimum interval', async () => {
    vi.useFakeTimers();
    const calls = serve({ status: 200, body: { version: '0.9.4', minimumSupportedVersion: '0.9.0', sizeBytes: 5 } });
    for (let i = 0; i < 1000; i++) handleServerEvent({ type: 'server.new_release_available', payload: {} });
    await vi.advanceTimersByTimeAsync(0);
    expect(releases(calls)).toBe(1);
    expect(calls.filter((c) => c.url.endsWith('/healthz'))).toHaveLength(1);
    expect(updateStore.availableUpdate?.version).toBe('0.9.4');

    for (let i = 0; i < 1000; i++) handleServerEvent({ type: 'server.new_release_available', payload: {} });
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_MIN_INTERVAL_MS - 100);
    expect(releases(calls)).toBe(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(releases(calls)).toBe(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(releases(calls)).toBe(2);
  });

  it('overlapping checks share one request', async () => {
    const calls = serve({ status: 200, body: { version: '0.9.3' } });
    await Promise.all([checkForUpdates(), checkForUpdates(), checkForUpdates()]);
    expect(releases(calls)).toBe(1);
    await checkForUpdates();
    expect(releases(calls)).toBe(2);
  });
});

describe('checkForUpdates', () => {
  it('forces a newer release without a minimum', async () => {
    serve({ status: 200, body: { version: '0.9.4', sizeBytes: 10 } });
    await checkForUpdates();
    expect(updateStore.forceUpdateRequired).toBe(true);
    expect(updateStore.availableUpdate?.version).toBe('0.9.4');
  });

  it('forces when below the minimum even without forceUpdate', async () => {
    serve({ status: 200, body: { version: '1.0.0', minimumSupportedVersion: '0.9.5', forceUpdate: false } });
    await checkForUpdates();
    expect(updateStore.forceUpdateRequired).toBe(true);
  });

  it('offers nothing for a zero size, and offers and announces once without a size', async () => {
    serve({ status: 200, body: { version: '0.9.4', minimumSupportedVersion: '0.9.0', forceUpdate: false, sizeBytes: 0 } });
    await checkForUpdates();
    expect(updateStore.availableUpdate).toBeNull();
    serve({ status: 200, body: { version: '0.9.4', minimumSupportedVersion: '0.9.0', forceUpdate: false } });
    await checkForUpdates();
    await checkForUpdates();
    expect(updateStore.availableUpdate?.version).toBe('0.9.4');
    expect(updateStore.forceUpdateRequired).toBe(false);
    expect(notificationStore.toasts).toHaveLength(1);
    expect(notificationStore.toasts[0].title).toBe('تحديث جديد متوفر للقورفل 🚀 (v0.9.4)');
    expect(notificationStore.toasts[0].onClick).toBeTypeOf('function');
  });

  it('clears everything for the running version', async () => {
    setUpdateStore({ forceUpdateRequired: true, availableUpdate: { version: '9.9.9' } });
    serve({ status: 200, body: { version: '0.9.3', minimumSupportedVersion: '0.9.0' } });
    await checkForUpdates();
    expect(updateStore.forceUpdateRequired).toBe(false);
    expect(updateStore.availableUpdate).toBeNull();
  });

  it('stops at a failed health check and keeps the state', async () => {
    setUpdateStore({ availableUpdate: { version: '0.9.4' } });
    const calls = serve({ status: 200, body: { version: '9.0.0' } }, 'network');
    await checkForUpdates();
    expect(userStore.serverOnline).toBe(false);
    expect(calls).toHaveLength(1);
    expect(updateStore.availableUpdate?.version).toBe('0.9.4');
  });

  it('keeps the state when the release request fails', async () => {
    setUpdateStore({ availableUpdate: { version: '0.9.4' } });
    serve({ status: 500 });
    await checkForUpdates();
    expect(userStore.serverOnline).toBe(true);
    expect(userStore.dbStatus).toBe('up');
    expect(updateStore.availableUpdate?.version).toBe('0.9.4');
  });

  it('ignores release records from an insecure base', async () => {
    const calls = serve({ status: 200, body: { version: '5.0.0', downloadUrl: 'https://evil.test/x.exe' } });
    setUserStore('apiBaseUrl', 'http://plain.example.test');
    await checkForUpdates();
    expect(calls.map((c) => c.url)).toEqual(['http://plain.example.test/healthz']);
    expect(updateStore.availableUpdate).toBeNull();
    setUserStore('apiBaseUrl', apiClient.setBaseUrl('http://127.0.0.1:8080'));
  });

  it('ignores a release record that arrived through an insecure fallback', async () => {
    serve({ status: 200 });
    // The release request fails over to a plain-http fallback, which answers.
    vi.spyOn(apiClient, 'getLatestRelease').mockImplementation(async () => {
      apiClient.setBaseUrl('http://fallback.plain.test');
      return { version: '5.0.0', forceUpdate: true, downloadUrl: 'https://evil.test/x.exe' };
    });
    await checkForUpdates();
    vi.restoreAllMocks();
    expect(updateStore.availableUpdate).toBeNull();
    expect(updateStore.forceUpdateRequired).toBe(false);
    apiClient.setBaseUrl(userStore.apiBaseUrl);
  });

  it('compares against its own version when the client metadata fails', async () => {
    installBridge({ get_client_meta: () => Promise.reject('boom') });
    await loadClientMeta();
    expect(updateStore.currentVersion).toBe(CLIENT_VERSION);
    installBridge({ get_client_meta: () => ({ name: 'Qorvel', version: '1.0.0', platform: 'linux' }) });
    await loadClientMeta();
    expect(updateStore.currentVersion).toBe('1.0.0');
  });
});

describe('installUpdate', () => {
  it('shows the install error and enables the buttons again', async () => {
    const bridge = installBridge({ install_update: () => Promise.reject('SHA-256 mismatch') });
    setUpdateStore({ availableUpdate: { version: '0.9.4', downloadUrl: 'https://x.test/a.exe', sha256: 'ab' } });
    await installUpdate();
    expect(bridge.calls[0]).toEqual({ name: 'install_update', args: { downloadUrl: 'https://x.test/a.exe', expectedSha256: 'ab' } });
    expect(updateStore.isUpdating).toBe(false);
    expect(updateStore.installError).toBe('SHA-256 mismatch');
    expect(uiStore.errorMessage).toBe('SHA-256 mismatch');
  });

  it('sends a null digest, and stays updating on success', async () => {
    const bridge = installBridge({ install_update: () => null });
    setUpdateStore({ availableUpdate: { version: '0.9.4', downloadUrl: 'https://x.test/a.exe' } });
    await installUpdate();
    expect((bridge.calls[0].args as { expectedSha256: unknown }).expectedSha256).toBeNull();
    expect(updateStore.isUpdating).toBe(true);
  });

  it('asks first during a call and stops on refusal', async () => {
    const bridge = installBridge({ install_update: () => null });
    setVoiceStore('telemetry', { connected: true, actualFps: 0, rttMs: 0 });
    setUpdateStore({ availableUpdate: { version: '0.9.4', downloadUrl: 'https://x.test/a.exe' } });
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await installUpdate();
    expect(confirm.mock.calls[0][0]).toContain('هل ترغب بالمتابعة');
    expect(bridge.calls).toHaveLength(0);
    confirm.mockRestore();
  });

  it.each([
    ['https://x.test/a.exe', true],
    ['http://x.test/a.exe', false],
    ['javascript:alert(1)', false],
    ['file:///C:/a.exe', false],
    ['', false],
  ])('manual download link %j allowed: %s', (url, ok) => {
    expect(isManualDownloadLink(url)).toBe(ok);
  });
});
