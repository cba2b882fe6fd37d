// The speakers panel in the main window: drawn over the app, dragged by its body, popped out into
// the desktop overlay window.
import { createEffect, createSignal, For, on, onCleanup, Show } from 'solid-js';
import { createStore, reconcile } from 'solid-js/store';
import EyeOff from 'lucide-solid/icons/eye-off';
import ExternalLink from 'lucide-solid/icons/external-link';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import MicOff from 'lucide-solid/icons/mic-off';
import Pin from 'lucide-solid/icons/pin';
import { Mic } from '../../core/ui/icons';
import { dir } from '../../core/stores/ui';
import { navStore } from '../../community/nav';
import {
  clampOverlayPosition,
  defaultOverlayPosition,
  overlayChannel,
  overlayParticipants,
  overlayPlace,
  TEXT_OVERLAY_TITLE,
  type Box,
  type OverlayParticipant,
} from '../overlay';
import { callShown } from '../store';
import { setVoiceStore, toggleDeafenState, toggleMicrophone, voiceStore } from '../voice';
import { hostCall, TEXT_NO_SPEAKERS } from './common';
import { OverlayButton } from './overlay-button';
import { OverlayRow, ReconnectingLine } from './overlay-row';

// What the panel must not cover: whatever the user can press or type in.
const CONTROLS = 'button, [role=button], input, textarea, select, a[href]';

/** The boxes of the page's controls in view, but for those inside `own`. */
function controlBoxes(own: Element): Box[] {
  const out: Box[] = [];
  for (const el of document.querySelectorAll(CONTROLS)) {
    if (own.contains(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0) out.push({ left: r.left, top: r.top, width: r.width, height: r.height });
  }
  return out;
}

export function InAppOverlay() {
  // The call is shown while its room reconnects too: its mute and deafen still act.
  const shown = () => voiceStore.overlayVisible || (!!callShown() && voiceStore.overlayPinned);
  const [pos, setPos] = createSignal(defaultOverlayPosition(window.innerWidth, window.innerHeight, dir() === 'rtl'));
  let grab: { dx: number; dy: number } | null = null;
  // Until the user drags it, the panel keeps clear of the page's controls, as near the far end from
  // the channel list (in either direction) as it can: placed when it shows, and again when what
  // lies under it may have changed (the window's size or direction, the main area, who is in the
  // call, a stream or video watched) and it covers a control.
  let dragged = false;
  let panel: HTMLElement | undefined;
  let frame = 0;
  const place = (keep: boolean) => {
    if (dragged || !panel) return;
    const r = panel.getBoundingClientRect();
    const size = { width: r.width, height: r.height };
    setPos(overlayPlace(window.innerWidth, window.innerHeight, dir() === 'rtl', size, controlBoxes(panel), keep ? pos() : undefined));
  };
  const placeLater = (keep: boolean) => {
    if (typeof requestAnimationFrame === 'undefined') return place(keep);
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => place(keep));
  };
  // Now, from the page as it is drawn, and once more in the next frame for what is drawn later.
  const placeNow = (keep: boolean) => {
    place(keep);
    placeLater(true);
  };
  createEffect(on(dir, () => placeNow(false), { defer: true }));
  createEffect(
    on(
      [
        shown,
        () => navStore.activeChannelKind,
        () => voiceStore.telemetry.participants.length,
        () => voiceStore.telemetry.activeStreams.length,
        () => voiceStore.theaterMode,
        () => voiceStore.watchedStreamIdentity,
        () => voiceStore.cinemaActive,
      ],
      () => placeNow(true),
      { defer: true },
    ),
  );
  const onResize = () => placeLater(false);
  window.addEventListener('resize', onResize);
  onCleanup(() => {
    window.removeEventListener('resize', onResize);
    if (typeof cancelAnimationFrame !== 'undefined') cancelAnimationFrame(frame);
  });

  // Kept by identity, so a telemetry tick redraws only what changed and not every row.
  const [rows, setRows] = createStore<OverlayParticipant[]>([]);
  createEffect(() => setRows(reconcile(overlayParticipants(), { key: 'identity' })));

  const down = (e: PointerEvent) => {
    if ((e.target as HTMLElement).closest('button')) return;
    grab = { dx: e.clientX - pos().left, dy: e.clientY - pos().top };
    dragged = true;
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
        ref={(el) => {
          panel = el;
          placeLater(true);
        }}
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
          <span class="min-w-0 flex-1 truncate font-semibold" dir="auto">
            {overlayChannel()?.name || TEXT_OVERLAY_TITLE}
          </span>
          <OverlayButton
            title={voiceStore.overlayPinned ? 'مثبت دائماً' : 'تثبيت التراكب'}
            label="تثبيت"
            on={voiceStore.overlayPinned}
            testid="overlay-pin"
            onClick={() => setVoiceStore('overlayPinned', !voiceStore.overlayPinned)}
          >
            <Pin size={14} />
          </OverlayButton>
          <OverlayButton
            title="إخراج كتراكب عائم للديسكتوب وفوق الألعاب"
            label="إخراج لسطح المكتب"
            testid="overlay-popout"
            onClick={() => {
              setVoiceStore('overlayVisible', false);
              hostCall('toggle_overlay_window', { show: true }).catch(() => {});
            }}
          >
            <ExternalLink size={14} />
          </OverlayButton>
          <OverlayButton title="إخفاء التراكب" testid="overlay-hide" onClick={() => setVoiceStore({ overlayVisible: false, overlayPinned: false })}>
            <EyeOff size={14} />
          </OverlayButton>
        </header>
        <ul class="min-h-0 flex-1 overflow-y-auto p-1">
          <Show when={callShown() !== 'reconnecting'} fallback={<ReconnectingLine />}>
            <Show when={rows.length > 0} fallback={<li class="px-2 py-3 text-center text-fg-3">{TEXT_NO_SPEAKERS}</li>}>
              <For each={rows}>{(p) => <OverlayRow p={p} />}</For>
            </Show>
          </Show>
        </ul>
        <footer class="flex items-center gap-1 border-t border-line px-2 py-1.5">
          <OverlayButton
            title={voiceStore.telemetry.micEnabled ? 'كتم الصوت' : 'تفعيل المايك'}
            danger={!voiceStore.telemetry.micEnabled}
            testid="overlay-mic"
            onClick={() => void toggleMicrophone()}
          >
            <Show when={voiceStore.telemetry.micEnabled} fallback={<MicOff size={14} />}>
              <Mic size={14} />
            </Show>
          </OverlayButton>
          <OverlayButton title="كتم السماعة" danger={voiceStore.telemetry.deafened} testid="overlay-deafen" onClick={() => void toggleDeafenState()}>
            <Show when={voiceStore.telemetry.deafened} fallback={<Headphones size={14} />}>
              <HeadphoneOff size={14} />
            </Show>
          </OverlayButton>
          <span class="flex-1" />
          <span dir="ltr" class="font-mono text-xs text-fg-3" data-testid="overlay-rtt">
            {`${voiceStore.telemetry.rttMs ?? 0}ms`}
          </span>
        </footer>
      </section>
    </Show>
  );
}
