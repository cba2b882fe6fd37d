import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { formatMessageTime, resetUiStore, setUiScale, setUiStore, toggleLocale, uiStore } from './stores/ui';
import { uiDictionary } from './i18n';
import { Avatar, handleText } from './ui/primitives';
import { notificationStore, notify, resetNotificationStore, setNotificationsEnabled, setNotificationSound } from './stores/notifications';
import ToastStack from './views/toast-stack';
import { avatarLook, cssUrl, nameColor, NAME_COLORS, pickerLink } from './ui/safe';
import { installBridge, removeBridge } from '../test/fakes';

beforeEach(() => {
  localStorage.clear();
  resetUiStore();
  resetNotificationStore();
  removeBridge();
});
afterEach(() => {
  cleanup();
  removeBridge();
  vi.restoreAllMocks();
});

describe('ui state', () => {
  it.each([
    [200, 125, '20px'],
    [80, 90, '14.4px'],
    [110, 110, '17.6px'],
  ])('setUiScale(%i) sets %i and %s', (input, scale, px) => {
    setUiScale(input);
    expect(uiStore.uiScale).toBe(scale);
    expect(document.documentElement.style.fontSize).toBe(px);
  });

  it('formats times and refuses invalid ones', () => {
    expect(formatMessageTime('not a time')).toBe('');
    const ar = formatMessageTime('2026-01-01T18:05:00Z');
    expect(ar).toMatch(/[٠-٩]/);
    setUiStore('useArabicIndicDigits', false);
    expect(formatMessageTime('2026-01-01T18:05:00Z')).not.toMatch(/[٠-٩]/);
    setUiStore('locale', 'en');
    expect(formatMessageTime('2026-01-01T18:05:00Z')).toMatch(/\d\d:05/);
  });

  it.each([
    ['#3B82F6', false],
    ['', false],
    ['blob:https://x/1', false],
    ['https://cdn.test/a.png', true],
    ['data:image/png;base64,AA', true],
  ])('an avatar of %j draws a picture: %s', (v, out) => {
    const { container } = render(() => <Avatar src={v} name="Q" />);
    expect(!!container.querySelector('img')).toBe(out);
  });

  it('picker links', () => {
    expect(pickerLink('javascript:alert(1)')).toBeNull();
    expect(pickerLink('http://x/a.gif')).toBeNull();
    expect(pickerLink('https://x/a.gif")')).toBeNull();
    expect(pickerLink('https://x/<b>.gif')).toBeNull();
    expect(pickerLink('data:image/gif;base64,R0lG')).toBe('data:image/gif;base64,R0lG');
    expect(pickerLink(' https://x/a.gif ')).toBe('https://x/a.gif');
    expect(cssUrl('a"b')).not.toContain('a"b');
  });

  it('toggles language and direction of the document', () => {
    toggleLocale();
    expect(document.documentElement.lang).toBe('en');
    expect(document.documentElement.dir).toBe('ltr');
    toggleLocale();
    expect(document.documentElement.dir).toBe('rtl');
  });

  it('has the same 71 keys in both dictionaries, all with text', () => {
    const keys = Object.keys(uiDictionary.ar);
    expect(keys).toHaveLength(71);
    expect(Object.keys(uiDictionary.en)).toEqual(keys);
    for (const k of keys) {
      expect(uiDictionary.ar[k as keyof typeof uiDictionary.ar]).not.toBe('');
      expect(uiDictionary.en[k as keyof typeof uiDictionary.en]).not.toBe('');
    }
  });
});

describe('primitives', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  // Name, avatar value, what the avatar shows (a colour of null: the name's colour).
  it.each<[string, string | undefined, { image: string } | { initial: string; color: string | null }]>([
    ['  sara ', undefined, { initial: 'S', color: null }],
    ['sara', '#A1b2C3', { initial: 'S', color: '#A1b2C3' }],
    // A name that starts with an emoji shows the whole emoji, not half of its surrogate pair.
    ['😀 club', undefined, { initial: '😀', color: null }],
    ['👩‍💻 dev', undefined, { initial: '👩', color: null }],
    ['', undefined, { initial: 'Q', color: null }],
    ['   ', '#fff', { initial: 'Q', color: '#fff' }],
    ['ñandu', undefined, { initial: 'Ñ', color: null }],
    ['سارة', undefined, { initial: 'س', color: null }],
    ['sara', 'https://cdn.example/a.png', { image: 'https://cdn.example/a.png' }],
    ['sara', PNG, { image: PNG }],
    ['sara', 'http://cdn.example/a.png', { initial: 'S', color: null }],
    ['sara', 'data:text/html;base64,PHNjcmlwdD4=', { initial: 'S', color: null }],
    ['sara', 'red;background:url(x)', { initial: 'S', color: null }],
    ['sara', '#ffff', { initial: 'S', color: null }],
    ['sara', 'javascript:alert(1)', { initial: 'S', color: null }],
  ])('the avatar of %j with %j', (name, value, want) => {
    const expected = 'image' in want ? want : { initial: want.initial, color: want.color ?? nameColor(name) };
    expect(avatarLook(value, name)).toEqual(expected);
  });

  it('the name colour is taken from the trimmed name, the empty name from the product initial', () => {
    expect(nameColor('  sara ')).toBe(nameColor('sara'));
    expect(nameColor('')).toBe(nameColor('Q'));
    expect(NAME_COLORS).toContain(nameColor('قورفل'));
  });

  it.each([
    ['@sara', undefined, '@sara'],
    ['', 'omar', '@omar'],
    ['  lina ', 'x', '@lina'],
    ['', '', ''],
  ])('UserHandle(%j, %j) shows %j', (name, handle, out) => {
    expect(handleText(name, handle)).toBe(out);
  });
});

describe('notify', () => {
  it('does nothing while disabled', () => {
    const bridge = installBridge({ show_os_notification: () => null });
    setNotificationsEnabled(false);
    notify('News');
    expect(bridge.calls).toHaveLength(0);
    expect(notificationStore.toasts).toHaveLength(0);
  });

  it('joins title and context and sends an empty body', () => {
    const bridge = installBridge({ show_os_notification: () => null });
    notify('News', undefined, undefined, '#general');
    expect(bridge.calls[0]).toEqual({ name: 'show_os_notification', args: { title: 'News • #general', body: '' } });
  });

  it('cuts huge texts, never inside a surrogate pair', () => {
    const bridge = installBridge({ show_os_notification: () => null });
    notify('t'.repeat(199) + '🚀🚀', 'ب'.repeat(5 * 1024 * 1024), undefined, '#' + 'c'.repeat(1000));
    const args = bridge.calls[0].args as { title: string; body: string };
    expect(args.title).toBe('t'.repeat(199) + '…');
    expect(args.body).toBe('ب'.repeat(1000) + '…');
    expect(notificationStore.toasts[0]).toMatchObject({ title: 't'.repeat(199) + '…', body: args.body });
    expect(notificationStore.toasts[0].channelName).toHaveLength(201);
  });

  it('falls back to a granted web notification', async () => {
    installBridge({ show_os_notification: () => Promise.reject('no service') });
    const shown = vi.fn();
    vi.stubGlobal(
      'Notification',
      Object.assign(
        function (this: unknown, title: string, opts: { body: string }) {
          shown(title, opts.body);
        },
        { permission: 'granted' },
      ),
    );
    notify('T', 'B');
    await new Promise((r) => setTimeout(r, 0));
    expect(shown).toHaveBeenCalledWith('T', 'B');
    vi.unstubAllGlobals();
  });

  it('plays no chime with the sound off', () => {
    const ctor = vi.fn();
    vi.stubGlobal('AudioContext', ctor);
    setNotificationSound(false);
    notify('T');
    expect(ctor).not.toHaveBeenCalled();
    expect(notificationStore.toasts).toHaveLength(1);
    vi.unstubAllGlobals();
  });

  it.each([
    [null, true],
    ['false', false],
    ['0', true],
    ['true', true],
  ])('a stored switch value %j reads as %s', (stored, on) => {
    if (stored !== null) localStorage.setItem('qorvel_notifications_enabled', stored);
    resetNotificationStore();
    expect(notificationStore.enabled).toBe(on);
  });
});

describe('ToastStack', () => {
  it("runs a toast's action on click and dismisses it; the close button only dismisses", async () => {
    const action = vi.fn();
    render(() => <ToastStack />);
    notify('Update', 'body', 'rocket', 'النظام', action);
    notify('Other', 'b2');
    const toasts = await screen.findAllByTestId('toast');
    expect(toasts).toHaveLength(2);
    expect(screen.getByText('اضغط للتحديث الآن')).toBeTruthy();
    fireEvent.click(screen.getAllByTestId('toast-close')[1]);
    expect(screen.getAllByTestId('toast')).toHaveLength(1);
    fireEvent.click(screen.getByTestId('toast'));
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('toast')).toBeNull();
  });

  it('a throwing action is logged and the toast still goes', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(() => <ToastStack />);
    notify('X', '', undefined, undefined, () => {
      throw new Error('bad');
    });
    fireEvent.keyDown(await screen.findByTestId('toast'), { key: 'Enter' });
    expect(err.mock.calls[0][0]).toBe('Toast click callback error:');
    expect(screen.queryByTestId('toast')).toBeNull();
  });
});
