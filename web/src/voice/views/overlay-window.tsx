// The whole page of the desktop overlay window: it shows only what the main window sends it and
// sends its button presses back.
import { createSignal, For, Match, onCleanup, onMount, Show, Switch } from 'solid-js';
import ArrowDownToLine from 'lucide-solid/icons/arrow-down-to-line';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import MicOff from 'lucide-solid/icons/mic-off';
import Pin from 'lucide-solid/icons/pin';
import X from 'lucide-solid/icons/x';
import { Mic } from '../../core/ui/icons';
import { createOverlayClient, initialOverlayState, type OverlayClient, type OverlayState } from '../overlay';
import { hostCall, TEXT_NO_SPEAKERS } from './common';
import { OverlayButton } from './overlay-button';
import { OverlayRow, ReconnectingLine } from './overlay-row';

const TEXT_NOT_CONNECTED = 'غير متصل بقناة صوتية';

export function OverlayWindowView() {
  const [state, setState] = createSignal<OverlayState>(initialOverlayState());
  // The window's own always-on-top flag, as last set here: the button never shows the opposite.
  const [pinned, setPinned] = createSignal(true);
  let client: OverlayClient | null = null;

  onMount(() => {
    const root = document.documentElement;
    const saved = [root.style.background, document.body.style.background];
    root.style.background = 'transparent';
    document.body.style.background = 'transparent';
    client = createOverlayClient((s) => setState(s));
    // Start from the window's real flag.
    hostCall('plugin:window|is_always_on_top').then(
      (on) => typeof on === 'boolean' && setPinned(on),
      () => {},
    );
    onCleanup(() => {
      root.style.background = saved[0];
      document.body.style.background = saved[1];
      client?.destroy();
    });
  });

  const close = () => {
    hostCall('toggle_overlay_window', { show: false }).catch(() => window.close());
  };
  const pin = () => {
    const next = !pinned();
    hostCall('set_overlay_always_on_top', { alwaysOnTop: next }).then(
      () => setPinned(next),
      () => {},
    );
  };
  const s = state;

  return (
    <div dir="rtl" class="flex h-screen flex-col overflow-hidden rounded-lg bg-surface-1/90 text-sm text-fg" data-testid="overlay-view">
      <header data-qorvel-drag-region class="flex items-center gap-1 border-b border-line px-2 py-1.5">
        <span class="h-2 w-2 animate-pulse-few rounded-full bg-ok" />
        <span class="min-w-0 flex-1 truncate font-semibold" dir="auto" data-testid="overlay-channel">
          {s().channelName}
        </span>
        <OverlayButton
          title={pinned() ? 'مثبت فوق الألعاب (Always on Top)' : 'تثبيت فوق النوافذ'}
          label="تثبيت"
          on={pinned()}
          testid="overlay-window-pin"
          onClick={pin}
        >
          <Pin size={14} />
        </OverlayButton>
        <OverlayButton
          title="إعادة التراكب إلى داخل نافذة التطبيق"
          label="إعادة للداخل"
          testid="overlay-dock"
          onClick={() => {
            client?.dockOverlay();
            close();
          }}
        >
          <ArrowDownToLine size={14} />
        </OverlayButton>
        <OverlayButton title="إخفاء التراكب" label="إغلاق التراكب" testid="overlay-close" onClick={close}>
          <X size={14} />
        </OverlayButton>
      </header>
      <ul class="min-h-0 flex-1 overflow-y-auto p-1" data-testid="overlay-body">
        <Switch>
          <Match when={s().reconnecting}>
            <ReconnectingLine />
          </Match>
          <Match when={!s().connected}>
            <li class="px-2 py-3 text-center text-fg-3">{TEXT_NOT_CONNECTED}</li>
          </Match>
          <Match when={s().participants.length === 0}>
            <li class="px-2 py-3 text-center text-fg-3">{TEXT_NO_SPEAKERS}</li>
          </Match>
          <Match when={true}>
            <For each={s().participants}>{(p) => <OverlayRow p={p} />}</For>
          </Match>
        </Switch>
      </ul>
      <footer class="flex items-center gap-1 border-t border-line px-2 py-1.5">
        <OverlayButton
          title={s().micEnabled ? 'كتم المايك' : 'تفعيل المايك'}
          danger={!s().micEnabled}
          testid="overlay-window-mic"
          onClick={() => client?.toggleMic()}
        >
          <Show when={s().micEnabled} fallback={<MicOff size={14} />}>
            <Mic size={14} />
          </Show>
        </OverlayButton>
        <OverlayButton title="كتم السماعة" danger={s().deafened} testid="overlay-window-deafen" onClick={() => client?.toggleDeafen()}>
          <Show when={s().deafened} fallback={<Headphones size={14} />}>
            <HeadphoneOff size={14} />
          </Show>
        </OverlayButton>
        <span class="flex-1" />
        <span
          class="h-2 w-2 rounded-full"
          classList={{ 'bg-ok': s().connected, 'bg-gold': s().reconnecting, 'bg-danger': !s().connected && !s().reconnecting }}
          data-testid="overlay-dot"
        />
        <span dir="ltr" class="font-mono text-xs text-fg-3" data-testid="overlay-window-rtt">
          {`${s().rttMs}ms`}
        </span>
      </footer>
    </div>
  );
}
