import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { createSignal } from 'solid-js';
import { resetUiStore, setUiStore, toggleLocale, uiStore } from './stores/ui';
import { AVATAR_COLORS, resetUserStore, setUserStore, userStore } from './stores/user';
import { apiClient } from './api';
import AuthScreen from './views/auth-screen';
import ToastStack from './views/toast-stack';
import ForcedUpdateScreen from './views/forced-update-screen';
import UserSettingsModal from './views/user-settings-modal';
import TitleBar from './views/title-bar';
import { setUpdateStore } from './update';
import { SwatchGroup } from './ui/primitives';
import { trapFocus } from './ui/focus';
import { notify, resetNotificationStore } from './stores/notifications';

beforeEach(() => {
  localStorage.clear();
  resetUiStore();
  resetUserStore();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  document.documentElement.lang = 'ar';
  document.documentElement.dir = 'rtl';
});

const byId = (id: string) => screen.getByTestId(id) as HTMLInputElement;
const submit = () => fireEvent.submit(screen.getByTestId('auth-form'));
const isoDate = (yearsAgo: number, dayShift = 0) => {
  const d = new Date();
  d.setFullYear(d.getFullYear() - yearsAgo);
  d.setDate(d.getDate() + dayShift);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

function fillRegistration(over: Partial<typeof userStore> = {}) {
  setUserStore({
    authMode: 'register',
    authUsername: 'ksa_gamer',
    authPassword: 'password123',
    authAgeConfirmed: true,
    authTermsAccepted: true,
    authPrivacyAccepted: true,
    ...over,
  });
}

describe('sign-in form checks', () => {
  it('validates itself: no engine bubbles, its own messages next to the fields', () => {
    render(() => <AuthScreen />);
    expect((screen.getByTestId('auth-form') as HTMLFormElement).noValidate).toBe(true);
  });

  it.each([
    ['empty username', { authUsername: '  ' }, 'username', 'أدخل اسم المستخدم.'],
    ['empty password', { authPassword: '' }, 'password', 'أدخل كلمة المرور.'],
    ['terms unticked', { authTermsAccepted: false }, 'terms', 'يجب الموافقة على شروط الاستخدام لإنشاء حساب.'],
    ['privacy unticked', { authPrivacyAccepted: false }, 'privacy', 'يجب الموافقة على سياسة الخصوصية لإنشاء حساب.'],
    ['no age box and no date', { authAgeConfirmed: false }, 'age', 'يجب تأكيد أن عمرك 16 عاماً أو أكثر.'],
    ['under 16 with the box ticked', { authBirthDate: isoDate(16, 1) }, 'birthDate', 'عمرك أقل من الحد الأدنى المسموح به للتسجيل (16 عاماً).'],
    ['not a date', { authBirthDate: '2001-02-30' }, 'birthDate', 'تاريخ الميلاد غير صالح.'],
  ])('%s: a message at the field, aria-invalid, focus there, nothing sent', (_name, over, field, text) => {
    const register = vi.spyOn(apiClient, 'register');
    render(() => <AuthScreen />);
    fillRegistration(over);
    submit();
    expect(screen.getByTestId(`auth-${field}-error`).textContent).toBe(text);
    const input = screen.getByTestId('auth-form').querySelector(`[data-field="${field}"]`)!;
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(input.getAttribute('aria-describedby')).toBe(`auth-${field}-error`);
    expect(document.activeElement).toBe(input);
    expect(register).not.toHaveBeenCalled();
    expect(uiStore.errorMessage).toBe('');
  });

  it('exactly 16 today passes, and a message goes once the field is mended', async () => {
    const register = vi.spyOn(apiClient, 'register').mockRejectedValue(new Error('down'));
    render(() => <AuthScreen />);
    fillRegistration({ authTermsAccepted: false, authBirthDate: isoDate(16) });
    submit();
    expect(screen.queryByTestId('auth-birthDate-error')).toBeNull();
    fireEvent.click(byId('auth-terms'));
    expect(screen.queryByTestId('auth-terms-error')).toBeNull();
    expect(byId('auth-terms').hasAttribute('aria-invalid')).toBe(false);
    submit();
    await Promise.resolve();
    expect(register).toHaveBeenCalledTimes(1);
  });

  it('speaks the interface language', () => {
    toggleLocale();
    render(() => <AuthScreen />);
    setUserStore({ authMode: 'login', authUsername: '', authPassword: 'x' });
    submit();
    expect(screen.getByTestId('auth-username-error').textContent).toBe('Enter your username.');
  });
});

describe('sign-in screen state', () => {
  it('puts the focus in the username field when it opens', () => {
    render(() => <AuthScreen />);
    expect(document.activeElement).toBe(byId('auth-username'));
  });

  it('leaves nothing of the form behind for the next visit', () => {
    const [shown, setShown] = createSignal(true);
    render(() => <>{shown() && <AuthScreen />}</>);
    fillRegistration({ authDisplayName: 'سارة', authBirthDate: '2000-01-01', authParentalConsentConfirmed: true, authAvatarColor: AVATAR_COLORS[3] });
    setShown(false);
    expect(userStore).toMatchObject({
      authUsername: '',
      authDisplayName: '',
      authPassword: '',
      authBirthDate: '',
      authAvatarColor: AVATAR_COLORS[0],
      authAgeConfirmed: false,
      authParentalConsentConfirmed: false,
      authTermsAccepted: false,
      authPrivacyAccepted: false,
    });
    setShown(true);
    fireEvent.click(screen.getByTestId('auth-tab-register'));
    expect(byId('auth-terms').checked).toBe(false);
    expect(byId('auth-display-name').value).toBe('');
  });

  it('follows the document direction; its fixed Arabic texts stay Arabic', () => {
    render(() => <AuthScreen />);
    expect(screen.getByTestId('auth-screen').getAttribute('dir')).toBe('rtl');
    toggleLocale();
    expect(screen.getByTestId('auth-screen').getAttribute('dir')).toBe('ltr');
    expect(screen.getByText('منصة المحادثة والتواصل')).toBeTruthy();
  });
});

describe('swatch radio group', () => {
  function renderGroup(dir: 'rtl' | 'ltr') {
    const [value, setValue] = createSignal(AVATAR_COLORS[0]);
    render(() => (
      <div dir={dir} style={{ direction: dir }}>
        <SwatchGroup
          label="لون الأفاتار"
          options={AVATAR_COLORS}
          value={value()}
          onChange={setValue}
          optionLabel={(c) => `لون ${c}`}
          swatchStyle={(c) => ({ 'background-color': c })}
        />
      </div>
    ));
    return value;
  }

  it('is one Tab stop on the chosen swatch', () => {
    renderGroup('ltr');
    const radios = screen.getAllByRole('radio');
    expect(screen.getByRole('radiogroup').getAttribute('aria-label')).toBe('لون الأفاتار');
    expect(radios.map((r) => r.tabIndex)).toEqual([0, -1, -1, -1, -1, -1, -1, -1]);
    expect(radios.map((r) => r.getAttribute('aria-checked'))).toEqual(['true', ...Array(7).fill('false')]);
  });

  it.each([
    ['ltr', 'ArrowRight', 1],
    ['ltr', 'ArrowLeft', 7],
    ['rtl', 'ArrowLeft', 1],
    ['rtl', 'ArrowRight', 7],
    ['rtl', 'ArrowDown', 1],
    ['ltr', 'End', 7],
  ] as const)('%s %s chooses swatch %i and moves the focus there', (dir, key, index) => {
    const value = renderGroup(dir);
    const radios = screen.getAllByRole('radio');
    radios[0].focus();
    fireEvent.keyDown(radios[0], { key });
    expect(value()).toBe(AVATAR_COLORS[index]);
    expect(document.activeElement).toBe(radios[index]);
    expect(radios[index].tabIndex).toBe(0);
    expect(radios[0].tabIndex).toBe(-1);
  });
});

describe('focus trap', () => {
  it('makes what is beside the surface inert, wraps Tab and releases only its own marks', () => {
    document.body.innerHTML =
      '<div id="behind"><button id="lang">lang</button></div><div id="already" inert></div>' +
      '<div id="host"><p id="side">x</p><div id="surface"><button id="a">a</button><button id="b">b</button></div></div>';
    const opener = document.getElementById('lang')!;
    opener.focus();
    const release = trapFocus(document.getElementById('surface')!);
    expect(document.activeElement?.id).toBe('a');
    expect(document.getElementById('behind')!.hasAttribute('inert')).toBe(true);
    expect(document.getElementById('side')!.hasAttribute('inert')).toBe(true);
    document.getElementById('b')!.focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement?.id).toBe('a');
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement?.id).toBe('b');
    release();
    expect(document.getElementById('behind')!.hasAttribute('inert')).toBe(false);
    expect(document.getElementById('already')!.hasAttribute('inert')).toBe(true);
    expect(document.activeElement).toBe(opener);
    document.body.innerHTML = '';
  });

  it("leaves the window's own buttons live, and the bar around them (which moves the window) out of the dialog's way", () => {
    document.body.innerHTML =
      '<div id="app"><header id="bar"><button id="lang">lang</button><div id="controls" data-window-chrome><button id="close">x</button></div></header>' +
      '<main id="main"><button id="behind">b</button></main></div><div id="surface"><button id="a">a</button></div>';
    const release = trapFocus(document.getElementById('surface')!);
    const inert = (id: string) => !!document.getElementById(id)!.closest('[inert]');
    expect(['app', 'bar', 'controls', 'close', 'lang', 'main', 'behind'].map(inert)).toEqual([false, false, false, false, true, true, true]);
    release();
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
    document.body.innerHTML = '';
  });

  it('holds the settings dialog: the language switch behind it is out of reach', async () => {
    setUserStore('currentUser', { id: 'u1', username: 'sara', displayName: 'سارة', avatarColor: '#10B981' } as never);
    setUiStore({ showUserSettingsModal: true, settingsTab: 'profile' });
    render(() => (
      <>
        <button data-testid="titlebar-lang">lang</button>
        <UserSettingsModal />
      </>
    ));
    expect(screen.getByTestId('titlebar-lang').closest('[inert]')).not.toBeNull();
    expect(screen.getByTestId('user-settings').contains(document.activeElement)).toBe(true);
    const group = await screen.findByTestId('settings-avatar-colors');
    expect(group.getAttribute('role')).toBe('radiogroup');
    expect(Array.from(group.querySelectorAll('[role="radio"]')).filter((r) => (r as HTMLElement).tabIndex === 0)).toHaveLength(1);
    setUiStore('showUserSettingsModal', false);
    expect(screen.getByTestId('titlebar-lang').closest('[inert]')).toBeNull();
  });

  it('holds the forced-update screen: the page behind is inert', () => {
    render(() => (
      <>
        <button data-testid="behind">behind</button>
        <ForcedUpdateScreen />
      </>
    ));
    expect(screen.getByTestId('behind').closest('[inert]')).not.toBeNull();
    expect(screen.getByTestId('forced-update').contains(document.activeElement)).toBe(true);
    cleanup();
    expect(document.querySelector('[inert]')).toBeNull();
  });
});

describe('toasts', () => {
  beforeEach(() => resetNotificationStore());

  it('isolate the sender text and let a long title wrap', () => {
    setUiStore('locale', 'ar');
    notify('Sara', 'See you tonight at 9?', '#10B981', 'general');
    render(() => <ToastStack />);
    expect(screen.getByTestId('toast-body').getAttribute('dir')).toBe('auto');
    expect(screen.getByTestId('toast-title').getAttribute('dir')).toBe('auto');
    expect(screen.getByTestId('toast-title').classList.contains('truncate')).toBe(false);
  });
});

describe('title bar', () => {
  it.each([
    [true, null, 'متصل'],
    [true, true, 'متصل'],
    [true, false, 'غير متصل'],
    [false, true, 'غير متصل'],
    [null, null, 'غير متصل'],
  ] as const)('health %s and socket %s show %s', (health, socket, text) => {
    setUserStore({ serverOnline: health, socketOnline: socket });
    render(() => <TitleBar />);
    expect(screen.getByTestId('titlebar-status').textContent).toContain(text);
  });

  it('keeps the version whole inside the Arabic update label', () => {
    setUpdateStore({ availableUpdate: { version: '0.9.6' } as never, isUpdating: false });
    render(() => <TitleBar />);
    const button = screen.getByTestId('titlebar-update');
    expect(button.textContent).toBe('تحديث (v0.9.6)');
    expect(button.querySelector('bdi')?.textContent).toBe('v0.9.6');
    expect(button.querySelector('[dir="rtl"]')).not.toBeNull();
    setUpdateStore({ availableUpdate: null });
  });
});
