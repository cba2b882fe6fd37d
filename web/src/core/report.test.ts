import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiClient, SessionEndedError } from './api';
import { askedHere, reportFailure, TEXT_FAILED_TITLE, type Telling } from './report';
import { notificationStore, resetNotificationStore } from './stores/notifications';
import { resetUiStore, uiStore } from './stores/ui';

beforeEach(() => {
  apiClient.setSessionTokens('at', 'rt', { id: 'u1', username: 'sara' });
  resetUiStore();
  resetNotificationStore();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe('a failure is told only in the session, and where, it was asked', () => {
  // here: whether the place is still shown (null: an action of no place); then what is told where.
  it.each<[string, boolean | null, () => void, unknown, { dialogs: string; toast: boolean; line: string; kept: string }]>([
    ['asked here, still here', true, () => {}, new Error('لا'), { dialogs: 'لا', toast: true, line: 'لا', kept: '' }],
    ['an action of no place', null, () => {}, 'plain text', { dialogs: 'plain text', toast: true, line: 'plain text', kept: '' }],
    ['the place left: kept for it', false, () => {}, new Error('لا'), { dialogs: '', toast: false, line: '', kept: 'لا' }],
    [
      'the session ended and another began',
      true,
      () => apiClient.setSessionTokens('at2', 'rt2'),
      new Error('لا'),
      { dialogs: '', toast: false, line: '', kept: '' },
    ],
    ['the session ended', true, () => apiClient.clearSession(), new Error('لا'), { dialogs: '', toast: false, line: '', kept: '' }],
    ['answered after its session ended', true, () => {}, new SessionEndedError(), { dialogs: '', toast: false, line: '', kept: '' }],
  ])('%s', (_name, here, meanwhile, err, want) => {
    let line = '';
    let kept = '';
    const from = askedHere(here === null ? undefined : () => here);
    meanwhile();
    const how: Telling = { line: (t) => (line = t), keep: (t) => (kept = t), dialogs: true, toast: true };
    reportFailure(from, err, how);
    expect({ dialogs: uiStore.errorMessage, toast: notificationStore.toasts.some((t) => t.title === TEXT_FAILED_TITLE), line, kept }).toEqual(want);
  });

  it('goes to the dialogs’ line unless the feature has a line of its own', () => {
    reportFailure(askedHere(), new Error('a'));
    expect(uiStore.errorMessage).toBe('a');
    resetUiStore();
    let line = '';
    reportFailure(askedHere(), new Error('b'), { line: (t) => (line = t) });
    expect([uiStore.errorMessage, line]).toEqual(['', 'b']);
  });
});
