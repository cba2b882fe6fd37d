import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiClient } from './api';
import { _resetStoreNoticesForTests, loadSavedSession } from './auth';
import { uiDictionary } from './i18n';
import { notificationStore, resetNotificationStore } from './stores/notifications';
import { resetUiStore, setUiStore } from './stores/ui';
import { flush, installBridge, removeBridge } from '../test/fakes';

const NO_KEYRING = 'The name org.freedesktop.secrets was not provided by any .service files';
const ok = () => null;
const refuse = () => {
  throw NO_KEYRING;
};

beforeEach(() => {
  removeBridge();
  apiClient.clearSession();
  localStorage.clear();
  resetUiStore();
  resetNotificationStore();
  _resetStoreNoticesForTests();
});
afterEach(() => {
  removeBridge();
  _resetStoreNoticesForTests();
});

const shown = () => notificationStore.toasts.map((t) => [t.title, t.body]);

describe('a session the device could not keep is told once a run', () => {
  const { ar, en } = uiDictionary;
  it.each([
    ['no keyring to save in', 'ar', { save: refuse, clear: ok }, [[ar.sessionNotSavedTitle, ar.sessionNotSavedBody]]],
    ['no keyring to save in, in English', 'en', { save: refuse, clear: ok }, [[en.sessionNotSavedTitle, en.sessionNotSavedBody]]],
    ['a clear the store refuses', 'ar', { save: ok, clear: refuse }, [[ar.sessionNotClearedTitle, ar.sessionNotClearedBody]]],
    [
      'both refused',
      'en',
      { save: refuse, clear: refuse },
      [
        [en.sessionNotSavedTitle, en.sessionNotSavedBody],
        [en.sessionNotClearedTitle, en.sessionNotClearedBody],
      ],
    ],
    ['a store that keeps it', 'ar', { save: ok, clear: ok }, []],
  ] as const)('%s', async (_case, locale, store, notices) => {
    setUiStore('locale', locale);
    installBridge({ load_secure_session: ok, save_secure_session: store.save, clear_secure_session: store.clear });
    loadSavedSession();
    // Sign-in, a refresh, sign-out, and a second sign-in: each save or clear is tried.
    apiClient.setSessionTokens('a1', 'r1', { id: 'u1', username: 'sara' });
    apiClient.session.renew('a2', 'r2');
    apiClient.clearSession();
    apiClient.setSessionTokens('a3', 'r3', { id: 'u2', username: 'omar' });
    apiClient.clearSession();
    await flush();
    expect(shown()).toEqual(notices);
  });
});
