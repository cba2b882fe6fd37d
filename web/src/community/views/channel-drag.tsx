// Channels are moved by dragging them onto another channel's row (by those who manage channels):
// the drag starts past a few pixels, names its target and side, and a ghost of the channel follows
// the pointer.
import { createSignal, Show } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Hash, Volume2 } from '../../core/ui/icons';
import { canManageChannels, navStore, type NavChannel } from '../nav';
import { reorderChannel } from '../channels';

const DRAG_THRESHOLD = 4;

interface DragState {
  id: string;
  startX: number;
  startY: number;
  x: number;
  y: number;
  active: boolean;
  target: string | null;
  position: 'before' | 'after';
}

export function createChannelDrag() {
  const [drag, setDrag] = createSignal<DragState | null>(null);

  const startDrag = (e: PointerEvent, channel: NavChannel) => {
    if (e.button !== 0 || !canManageChannels()) return;
    e.preventDefault();
    setDrag({ id: channel.id, startX: e.clientX, startY: e.clientY, x: e.clientX, y: e.clientY, active: false, target: null, position: 'before' });
    const move = (ev: PointerEvent) => {
      const d = drag();
      if (!d) return;
      const active = d.active || Math.abs(ev.clientX - d.startX) > DRAG_THRESHOLD || Math.abs(ev.clientY - d.startY) > DRAG_THRESHOLD;
      let target: string | null = null;
      let position: 'before' | 'after' = 'before';
      if (active) {
        const under = document.elementFromPoint(ev.clientX, ev.clientY);
        const row = under instanceof Element ? under.closest<HTMLElement>('[data-channel-id]') : null;
        if (row && row.dataset.channelId && row.dataset.channelId !== d.id) {
          target = row.dataset.channelId;
          const r = row.getBoundingClientRect();
          position = ev.clientY < r.top + r.height / 2 ? 'before' : 'after';
        }
      }
      setDrag({ ...d, x: ev.clientX, y: ev.clientY, active, target, position });
    };
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      const d = drag();
      setDrag(null);
      if (d?.active && d.target) reorderChannel(d.id, d.target, d.position);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
  };
  const dropFor = (id: string) => {
    const d = drag();
    return d?.active && d.target === id ? d.position : null;
  };
  const dragged = () => {
    const d = drag();
    return d?.active ? navStore.channels.find((c) => c.id === d.id) : undefined;
  };
  return { drag, startDrag, dropFor, dragged };
}

/** The channel being dragged, beside the pointer. */
export function DragGhost(props: { channel: NavChannel; x: number; y: number }) {
  return (
    <Portal>
      <div
        class="pointer-events-none fixed z-50 flex items-center gap-1 rounded-md bg-surface-0 px-2 py-1 text-sm shadow-modal"
        style={{ left: `${props.x + 12}px`, top: `${props.y - 14}px` }}
      >
        <Show when={props.channel.kind === 'voice'} fallback={<Hash size={14} />}>
          <Volume2 size={14} />
        </Show>
        <span dir="auto">{props.channel.name}</span>
      </div>
    </Portal>
  );
}
