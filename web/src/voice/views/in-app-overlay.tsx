// The speakers panel in the main window: drawn over the app, dragged by its body, popped out into
// the desktop overlay window.
import { createEffect, createSignal, For, on, Show } from 'solid-js';
import { createStore, reconcile } from 'solid-js/store';
import EyeOff from 'lucide-solid/icons/eye-off';
import ExternalLink from 'lucide-solid/icons/external-link';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Headphones from 'lucide-solid/icons/headphones';
import MicOff from 'lucide-solid/icons/mic-off';
import Pin from 'lucide-solid/icons/pin';
import { Mic } from '../../core/ui/icons';
import { dir } from '../../core/stores/ui';
import { clampOverlayPosition, defaultOverlayPosition, overlayChannel, overlayParticipants, TEXT_OVERLAY_TITLE, type OverlayParticipant } from '../overlay';
import { callShown } from '../store';
import { setVoiceStore, toggleDeafenState, toggleMicrophone, voiceStore } from '../voice';
import { hostCall, TEXT_NO_SPEAKERS } from './common';
import { OverlayButton } from './overlay-button';
import { OverlayRow, ReconnectingLine } from './overlay-row';

export function InAppOverlay() {
  // The call is shown while its room reconnects too: its mute and deafen still act.
  const shown = () => voiceStore.overlayVisible || (!!callShown() && voiceStore.overlayPinned);
  const firstSpot = () => defaultOverlayPosition(window.innerWidth, window.innerHeight, dir() === 'rtl');
  const [pos, setPos] = createSignal(firstSpot());
  let grab: { dx: number; dy: number } | null = null;
  // Until the user drags it, the panel keeps to the far end from the channel list in either direction.
  let dragged = false;
  createEffect(on(dir, () => !dragged && setPos(firstSpot()), { defer: true }));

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
