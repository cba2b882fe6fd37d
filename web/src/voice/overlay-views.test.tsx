import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { flush, installBridge, removeBridge } from '../test/fakes';
import { resetNavStore } from '../community/nav';
import { resetUserStore } from '../core/stores/user';
import { emptyTelemetry } from './room';
import { resetVoiceStore, setVoiceStore, voiceStore } from './voice';
import { closeOverlayChannel, initialOverlayState, OVERLAY_CHANNEL } from './overlay';
import { InAppOverlay } from './views/in-app-overlay';
import { OverlayWindowView } from './views/overlay-window';
import { OverlayAvatar } from './views/overlay-avatar';
import { Avatar } from '../core/ui/primitives';
import ToastStack from '../core/views/toast-stack';
import { notify, resetNotificationStore } from '../core/stores/notifications';
import { nameColor } from '../core/ui/safe';

beforeEach(() => {
  resetVoiceStore();
  resetNavStore();
  resetUserStore();
});
afterEach(() => {
  cleanup();
  removeBridge();
  closeOverlayChannel();
  vi.restoreAllMocks();
});

const settle = () => new Promise((r) => setTimeout(r, 30));

describe('avatars', () => {
  const rgb = (hex: string) => {
    const probe = document.createElement('span');
    probe.style.backgroundColor = hex;
    return probe.style.backgroundColor;
  };
  // The letter and colour an avatar drawn without a picture shows.
  const face = (root: Element) => {
    const el = [...root.querySelectorAll<HTMLElement>('span')].find((e) => e.children.length === 0 && e.style.backgroundColor)!;
    return { letter: el.textContent, color: el.style.backgroundColor };
  };

  it.each<[string, string | undefined, string, string]>([
    ['😀 club', undefined, '😀', nameColor('😀 club')],
    ['', undefined, 'Q', nameColor('')],
    ['sara', undefined, 'S', nameColor('sara')],
    ['sara', '#A1b2C3', 'S', '#A1b2C3'],
  ])('%j with %j reads the same in the app, the overlays and the toasts', (name, value, letter, color) => {
    resetNotificationStore();
    const want = { letter, color: rgb(color) };
    const app = render(() => <Avatar src={value} name={name} />);
    expect(face(app.container), 'app').toEqual(want);
    cleanup();
    const overlay = render(() => <OverlayAvatar value={value} name={name} speaking={false} />);
    expect(face(overlay.container), 'overlay').toEqual(want);
    cleanup();
    installBridge({ show_os_notification: () => null });
    render(() => <ToastStack />);
    notify(name, 'hi', value);
    expect(face(screen.getByTestId('toast-avatar')), 'toast').toEqual(want);
  });
});

describe('in-app overlay', () => {
  it('shows during a pinned call, drags within the window and hides with both flags', () => {
    Object.assign(window, { innerWidth: 1240, innerHeight: 820 });
    render(() => <InAppOverlay />);
    expect(screen.queryByTestId('in-app-overlay')).toBeNull();
    setVoiceStore('telemetry', { ...emptyTelemetry(), connected: true });
    const panel = screen.getByTestId('in-app-overlay');
    expect([panel.style.left, panel.style.top]).toEqual(['20px', '220px']);
    expect(panel.textContent).toContain('لا يوجد متحدثون حالياً');
    Object.assign(window, { innerWidth: 1000, innerHeight: 700 });
    fireEvent.pointerDown(panel, { clientX: 30, clientY: 70, pointerId: 1 });
    fireEvent.pointerMove(panel, { clientX: 5000, clientY: -5000, pointerId: 1 });
    expect([panel.style.left, panel.style.top]).toEqual(['740px', '10px']);
    fireEvent.pointerUp(panel, { pointerId: 1 });
    fireEvent.pointerMove(panel, { clientX: 100, clientY: 100, pointerId: 1 });
    expect(panel.style.left).toBe('740px');
    fireEvent.click(screen.getByTestId('overlay-hide'));
    expect([voiceStore.overlayVisible, voiceStore.overlayPinned]).toEqual([false, false]);
    expect(screen.queryByTestId('in-app-overlay')).toBeNull();
  });
});

describe('overlay window', () => {
  it('shows what the main window sends; its pin follows the real flag; close falls back to the page', async () => {
    const main = new BroadcastChannel(OVERLAY_CHANNEL);
    const seen: unknown[] = [];
    main.onmessage = (e) => {
      seen.push(e.data);
      if (e.data?.type === 'request-state')
        main.postMessage({
          type: 'state-update',
          payload: {
            ...initialOverlayState(),
            connected: true,
            channelName: 'lounge',
            participants: [{ identity: 'u2', displayName: '<b>Omar</b>', avatarColor: 'url(x)' }],
          },
        });
    };
    let onTop = true;
    const bridge = installBridge({
      'plugin:window|is_always_on_top': () => onTop,
      set_overlay_always_on_top: (a) => void (onTop = (a as { alwaysOnTop: boolean }).alwaysOnTop),
      toggle_overlay_window: () => Promise.reject(new Error('gone')),
    });
    const closeSpy = vi.spyOn(window, 'close').mockImplementation(() => {});
    render(() => <OverlayWindowView />);
    expect(screen.getByTestId('overlay-body').textContent).toBe('غير متصل بقناة صوتية');
    await settle();
    expect(screen.getByTestId('overlay-channel').textContent).toBe('lounge');
    // Names are text, colours only #RRGGBB.
    expect(screen.getByTestId('overlay-row-u2').textContent).toContain('<b>Omar</b>');
    expect(screen.getByTestId('overlay-row-u2').querySelector('b')).toBeNull();
    expect(screen.getByTestId('overlay-avatar').getAttribute('style') ?? '').not.toContain('url');

    const pin = screen.getByTestId('overlay-window-pin');
    expect(pin.title).toBe('مثبت فوق الألعاب (Always on Top)');
    fireEvent.click(pin);
    await flush();
    expect(onTop).toBe(false);
    expect(pin.title).toBe('تثبيت فوق النوافذ');

    fireEvent.click(screen.getByTestId('overlay-window-mic'));
    fireEvent.click(screen.getByTestId('overlay-dock'));
    await settle();
    expect(seen).toEqual([{ type: 'request-state' }, { type: 'toggle-mic' }, { type: 'dock-overlay' }]);
    expect(closeSpy).toHaveBeenCalled();
    expect(bridge.calls.map((c) => c.name)).toContain('toggle_overlay_window');
    main.close();
  });
});
