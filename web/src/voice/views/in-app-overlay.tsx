// The speakers panel: in the main window (draggable) and as the whole page of the
// desktop overlay window, which only shows what the main window sends it.
import { createEffect, createSignal, For, onCleanup, onMount, Show, type JSX } from 'solid-js';
import { createStore, reconcile } from 'solid-js/store';
import ArrowDownToLine from 'lucide-solid/icons/arrow-down-to-line';
import EyeOff from 'lucide-solid/icons/eye-off';
import ExternalLink from 'lucide-solid/icons/external-link';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import MicOff from 'lucide-solid/icons/mic-off';
import Pin from 'lucide-solid/icons/pin';
import X from 'lucide-solid/icons/x';
import { Mic } from '../../core/ui/icons';
import { invoke, isDesktopHost } from '../../core/native';
import { userStore } from '../../core/stores/user';
import { navStore } from '../../community/nav';
import {
  clampOverlayPosition,
  createOverlayClient,
  defaultOverlayPosition,
  initialOverlayState,
  overlayAvatar,
  overlayChannel,
  TEXT_OVERLAY_TITLE,
  type OverlayClient,
  type OverlayParticipant,
  type OverlayState,
} from '../overlay';
import { setVoiceStore, toggleDeafenState, toggleMicrophone, voiceStore } from '../voice';

const TEXT_NO_SPEAKERS = 'لا يوجد متحدثون حالياً';
const TEXT_NOT_CONNECTED = 'غير متصل بقناة صوتية';

function call(name: string, args?: Record<string, unknown>): Promise<unknown> {
  if (!isDesktopHost()) return Promise.reject(new Error('no host'));
  return invoke(name, args);
}

function OverlayAvatar(props: { value?: string; name: string; speaking: boolean }) {
  const look = () => overlayAvatar(props.value);
  return (
    <span
      class="inline-flex h-7 w-7 shrink-0 items-center justify-center overflow-hidden rounded-full bg-accent text-xs font-semibold text-white"
      classList={{ 'ring-2 ring-ok': props.speaking }}
      style={(() => {
        const l = look();
        return l && 'color' in l ? { 'background-color': l.color } : undefined;
      })()}
      data-testid="overlay-avatar"
    >
      <Show when={(() => { const l = look(); return l && 'image' in l ? l.image : null; })()} fallback={(props.name || '?').slice(0, 1)}>
        {(src) => <img src={src()} alt="" class="h-full w-full object-cover" />}
      </Show>
    </span>
  );
}

function Row(props: { p: OverlayParticipant }) {
  return (
    <li
      class="flex items-center gap-2 rounded-md px-2 py-1"
      classList={{ 'outline outline-1 outline-ok': props.p.isSpeaking }}
      data-testid={`overlay-row-${props.p.identity}`}
      data-speaking={String(props.p.isSpeaking)}
      data-muted={String(props.p.isMuted)}
    >
      <OverlayAvatar value={props.p.avatarColor} name={props.p.displayName} speaking={props.p.isSpeaking} />
      <span class="min-w-0 flex-1 truncate" classList={{ 'font-semibold text-ok': props.p.isSpeaking }}>
        {props.p.displayName || props.p.identity}
      </span>
      <Show when={props.p.isMuted}>
        <MicOff size={14} class="text-danger" />
      </Show>
    </li>
  );
}

function IconBtn(props: { title: string; label?: string; onClick: () => void; on?: boolean; danger?: boolean; testid: string; children: JSX.Element }) {
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.label ?? props.title}
      data-testid={props.testid}
      class="inline-flex h-7 w-7 items-center justify-center rounded-md hover:bg-surface-3"
      classList={{ 'bg-accent text-white': !!props.on, 'bg-danger text-white': !!props.danger }}
      onClick={() => props.onClick()}
    >
      {props.children}
    </button>
  );
}

// ---- in the main window ------------------------------------------------------------------------

export function InAppOverlay() {
  const shown = () => voiceStore.overlayVisible || (voiceStore.telemetry.connected && voiceStore.overlayPinned);
  const [pos, setPos] = createSignal(defaultOverlayPosition(window.innerWidth, window.innerHeight));
  let grab: { dx: number; dy: number } | null = null;

  const participants = (): OverlayParticipant[] => {
    const me = userStore.currentUser;
    return (voiceStore.telemetry.participants ?? []).map((p) => ({
      identity: p.identity,
      displayName: p.displayName,
      isSpeaking: !!p.isSpeaking,
      isMuted: !!p.isMuted,
      avatarColor:
        me && (me.id === p.identity || me.username === p.identity)
          ? me.avatarColor
          : navStore.members.find((m) => m.userId === p.identity || m.username === p.identity)?.avatarColor,
    }));
  };

  // Kept by identity, so a telemetry tick redraws only what changed and not every row.
  const [rows, setRows] = createStore<OverlayParticipant[]>([]);
  createEffect(() => setRows(reconcile(participants(), { key: 'identity' })));

  const down = (e: PointerEvent) => {
    if ((e.target as HTMLElement).closest('button')) return;
    grab = { dx: e.clientX - pos().left, dy: e.clientY - pos().top };
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  };
  const move = (e: PointerEvent) => {
    if (!grab) return;
    setPos(clampOverlayPosition(e.clientX - grab.dx, e.clientY - grab.dy, window.innerWidth, window.innerHeight));
  };
  const up = () => (grab = null);

  return (
    <Show when={shown()}>
      <section
        role="region"
        aria-label="تراكب الألعاب"
        class="fixed z-30 flex max-h-[300px] w-60 select-none flex-col rounded-lg bg-surface-2/95 text-sm shadow-pop"
        style={{ left: `${pos().left}px`, top: `${pos().top}px` }}
        data-testid="in-app-overlay"
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
      >
        <header class="flex items-center gap-1 border-b border-line px-2 py-1.5">
          <span class="h-2 w-2 animate-pulse-few rounded-full bg-ok" />
          <span class="min-w-0 flex-1 truncate font-semibold">{overlayChannel()?.name || TEXT_OVERLAY_TITLE}</span>
          <IconBtn
            title={voiceStore.overlayPinned ? 'مثبت دائماً' : 'تثبيت التراكب'}
            label="تثبيت"
            on={voiceStore.overlayPinned}
            testid="overlay-pin"
            onClick={() => setVoiceStore('overlayPinned', !voiceStore.overlayPinned)}
          >
            <Pin size={14} />
          </IconBtn>
          <IconBtn
            title="إخراج كتراكب عائم للديسكتوب وفوق الألعاب"
            label="إخراج لسطح المكتب"
            testid="overlay-popout"
            onClick={() => {
              setVoiceStore('overlayVisible', false);
              call('toggle_overlay_window', { show: true }).catch(() => {});
            }}
          >
            <ExternalLink size={14} />
          </IconBtn>
          <IconBtn title="إخفاء التراكب" testid="overlay-hide" onClick={() => setVoiceStore({ overlayVisible: false, overlayPinned: false })}>
            <EyeOff size={14} />
          </IconBtn>
        </header>
        <ul class="min-h-0 flex-1 overflow-y-auto p-1">
          <Show when={rows.length > 0} fallback={<li class="px-2 py-3 text-center text-fg-3">{TEXT_NO_SPEAKERS}</li>}>
            <For each={rows}>{(p) => <Row p={p} />}</For>
          </Show>
        </ul>
        <footer class="flex items-center gap-1 border-t border-line px-2 py-1.5">
          <IconBtn
            title={voiceStore.telemetry.micEnabled ? 'كتم الصوت' : 'تفعيل المايك'}
            danger={!voiceStore.telemetry.micEnabled}
            testid="overlay-mic"
            onClick={() => void toggleMicrophone()}
          >
            <Show when={voiceStore.telemetry.micEnabled} fallback={<MicOff size={14} />}>
              <Mic size={14} />
            </Show>
          </IconBtn>
          <IconBtn title="كتم السماعة" danger={voiceStore.telemetry.deafened} testid="overlay-deafen" onClick={() => void toggleDeafenState()}>
            <Show when={voiceStore.telemetry.deafened} fallback={<Headphones size={14} />}>
              <HeadphoneOff size={14} />
            </Show>
          </IconBtn>
          <span class="flex-1" />
          <span dir="ltr" class="font-mono text-xs text-fg-3" data-testid="overlay-rtt">
            {`${voiceStore.telemetry.rttMs ?? 0}ms`}
          </span>
        </footer>
      </section>
    </Show>
  );
}

// ---- the overlay window -------------------------------------------------------------------------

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
    call('plugin:window|is_always_on_top').then((on) => typeof on === 'boolean' && setPinned(on), () => {});
    onCleanup(() => {
      root.style.background = saved[0];
      document.body.style.background = saved[1];
      client?.destroy();
    });
  });

  const close = () => {
    call('toggle_overlay_window', { show: false }).catch(() => window.close());
  };
  const pin = () => {
    const next = !pinned();
    call('set_overlay_always_on_top', { alwaysOnTop: next }).then(
      () => setPinned(next),
      () => {},
    );
  };
  const s = state;

  return (
    <div dir="rtl" class="flex h-screen flex-col overflow-hidden rounded-lg bg-surface-1/90 text-sm text-fg" data-testid="overlay-view">
      <header data-qorvel-drag-region class="flex items-center gap-1 border-b border-line px-2 py-1.5">
        <span class="h-2 w-2 animate-pulse-few rounded-full bg-ok" />
        <span class="min-w-0 flex-1 truncate font-semibold" data-testid="overlay-channel">
          {s().channelName}
        </span>
        <IconBtn title={pinned() ? 'مثبت فوق الألعاب (Always on Top)' : 'تثبيت فوق النوافذ'} label="تثبيت" on={pinned()} testid="overlay-window-pin" onClick={pin}>
          <Pin size={14} />
        </IconBtn>
        <IconBtn
          title="إعادة التراكب إلى داخل نافذة التطبيق"
          label="إعادة للداخل"
          testid="overlay-dock"
          onClick={() => {
            client?.dockOverlay();
            close();
          }}
        >
          <ArrowDownToLine size={14} />
        </IconBtn>
        <IconBtn title="إخفاء التراكب" label="إغلاق التراكب" testid="overlay-close" onClick={close}>
          <X size={14} />
        </IconBtn>
      </header>
      <ul class="min-h-0 flex-1 overflow-y-auto p-1" data-testid="overlay-body">
        <Show when={s().connected} fallback={<li class="px-2 py-3 text-center text-fg-3">{TEXT_NOT_CONNECTED}</li>}>
          <Show when={s().participants.length > 0} fallback={<li class="px-2 py-3 text-center text-fg-3">{TEXT_NO_SPEAKERS}</li>}>
            <For each={s().participants}>{(p) => <Row p={p} />}</For>
          </Show>
        </Show>
      </ul>
      <footer class="flex items-center gap-1 border-t border-line px-2 py-1.5">
        <IconBtn title={s().micEnabled ? 'كتم المايك' : 'تفعيل المايك'} danger={!s().micEnabled} testid="overlay-window-mic" onClick={() => client?.toggleMic()}>
          <Show when={s().micEnabled} fallback={<MicOff size={14} />}>
            <Mic size={14} />
          </Show>
        </IconBtn>
        <IconBtn title="كتم السماعة" danger={s().deafened} testid="overlay-window-deafen" onClick={() => client?.toggleDeafen()}>
          <Show when={s().deafened} fallback={<Headphones size={14} />}>
            <HeadphoneOff size={14} />
          </Show>
        </IconBtn>
        <span class="flex-1" />
        <span class="h-2 w-2 rounded-full" classList={{ 'bg-ok': s().connected, 'bg-danger': !s().connected }} data-testid="overlay-dot" />
        <span dir="ltr" class="font-mono text-xs text-fg-3" data-testid="overlay-window-rtt">
          {`${s().rttMs}ms`}
        </span>
      </footer>
    </div>
  );
}
