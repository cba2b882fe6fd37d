// A voice channel in the sidebar: its button, and who is in its room.
import { createMemo, createSignal, For, onCleanup, Show } from 'solid-js';
import { unwrap } from 'solid-js/store';
import GripVertical from 'lucide-solid/icons/grip-vertical';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Lock from 'lucide-solid/icons/lock';
import MicOff from 'lucide-solid/icons/mic-off';
import Trash2 from 'lucide-solid/icons/trash';
import type { Channel } from '@shared/records';
import { iconCopy, Volume2 } from '../../core/ui/icons';
import { userStore } from '../../core/stores/user';
import { Avatar, Spinner } from '../../core/ui/primitives';
import { createRowWindow, type Seen } from '../../core/ui/list-window';
import { voiceParticipants, type VoiceParticipant } from '../participants';
import { openVoiceChannel, roomParticipants, toVoiceEntry, voiceStore } from '../voice';
import { memberColor, ownId } from './common';

// A server may list many voice channels: their rows copy these icons instead of drawing each.
const gripIcon = iconCopy(GripVertical, { size: 14 });
const lockIcon = iconCopy(Lock, { size: 16 });
const voiceIcon = iconCopy(Volume2, { size: 16 });
const trashIcon = iconCopy(Trash2, { size: 14 });

/** Each participant's line, exactly this tall: a list of thousands draws only the lines in view. */
const LINE_PX = 24;
/** The row's button before it is measured. */
const HEAD_PX = 36;
/** What a line that is going away reads in its last moment. */
const GONE: VoiceParticipant = { userId: '', username: '', displayName: '', muted: false, deafened: false, speaking: false };

const sameEntry = (a: VoiceParticipant, b: VoiceParticipant) =>
  a.userId === b.userId &&
  a.username === b.username &&
  a.displayName === b.displayName &&
  a.avatarColor === b.avatarColor &&
  a.muted === b.muted &&
  a.deafened === b.deafened &&
  a.speaking === b.speaking;

export function VoiceChannelRow(props: {
  chan: Channel & { isPrivate?: boolean };
  isSelected: boolean;
  isConnected: boolean;
  isConnecting: boolean;
  canManage?: boolean;
  onStartDrag?: (e: PointerEvent) => void;
  onContextMenu?: (e: MouseEvent, chan: Channel) => void;
  onDelete?: (chan: Channel) => void;
  /** The part of this row in view, in pixels from its top (the sidebar's list window). */
  seen?: () => Seen;
}) {
  // The room's entries are made anew each telemetry tick: an unchanged one keeps its record, so
  // its line stays as it is and only what changed is drawn again.
  let kept = new Map<string, VoiceParticipant>();
  const keep = (list: VoiceParticipant[]) => {
    const next = new Map<string, VoiceParticipant>();
    const out = list.map((p) => {
      const before = kept.get(p.userId);
      const entry = before && sameEntry(before, p) ? before : p;
      next.set(p.userId, entry);
      return entry;
    });
    kept = next;
    return out;
  };
  const participants = createMemo((): readonly VoiceParticipant[] => {
    const room = roomParticipants();
    if (props.isConnected && room.length > 0) return keep(room.map((p) => toVoiceEntry(p, voiceStore.telemetry.deafened)));
    // The service's lists are replaced whole, never changed in place: the plain list is read.
    const listed = voiceParticipants.byChannel[props.chan.id];
    if (listed && listed.length > 0) return unwrap(listed);
    const u = userStore.currentUser;
    if (props.isConnected && u) {
      return keep([
        {
          userId: u.id,
          username: u.username,
          displayName: u.displayName || u.username,
          avatarColor: u.avatarColor,
          muted: !voiceStore.telemetry.micEnabled,
          deafened: voiceStore.telemetry.deafened,
          speaking: false,
        },
      ]);
    }
    return [];
  });
  const [headPx, setHeadPx] = createSignal(HEAD_PX);
  const lines = createRowWindow(
    () => participants(),
    LINE_PX,
    () => {
      const s = props.seen?.();
      return s && { from: s.from - headPx(), to: s.to - headPx() };
    },
  );
  // Lines are kept by user: a changed entry redraws what changed in its line, not the line.
  const lineOf = createMemo(() => new Map(lines.visible().map((p) => [p.userId, p])));
  const lineIds = createMemo(() => lines.visible().map((p) => p.userId), [], { equals: (a, b) => a.length === b.length && a.every((x, i) => x === b[i]) });
  const measureHead = (el: HTMLElement) => {
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => setHeadPx(el.offsetHeight || HEAD_PX));
    ro.observe(el);
    onCleanup(() => ro.disconnect());
  };
  const click = () => openVoiceChannel(props.chan.id);
  const iconColor = () => (props.isConnected ? 'text-ok' : props.isSelected ? 'text-fg' : 'text-fg-3');
  return (
    <div data-testid={`voice-channel-${props.chan.id}`} data-connected={props.isConnected ? 'true' : 'false'} data-participant-count={participants().length}>
      <div
        ref={measureHead}
        class="group flex items-center gap-1 rounded-md px-1"
        classList={{ 'bg-surface-3': props.isSelected, 'hover:bg-surface-3/60': !props.isSelected }}
      >
        <Show when={props.canManage && props.onStartDrag}>
          <span
            title="اسحب لإعادة الترتيب"
            aria-label="سحب القناة"
            class="cursor-grab text-fg-3 opacity-0 group-hover:opacity-100"
            onPointerDown={(e) => props.onStartDrag?.(e)}
          >
            {gripIcon()}
          </span>
        </Show>
        <button
          type="button"
          class="flex min-w-0 flex-1 items-center gap-2 py-1.5 text-start text-sm"
          data-testid={`voice-channel-button-${props.chan.id}`}
          onClick={click}
          onContextMenu={(e) => {
            e.preventDefault();
            props.onContextMenu?.(e, props.chan);
          }}
        >
          <span class={iconColor()}>{props.chan.isPrivate ? lockIcon() : voiceIcon()}</span>
          <span class="truncate" dir="auto" classList={{ 'text-fg': props.isSelected || props.isConnected, 'text-fg-2': !props.isSelected }}>
            {props.chan.name}
          </span>
          <Show when={props.isConnected}>
            <span class="ms-auto rounded bg-ok/20 px-1.5 text-[10px] font-semibold text-ok" data-testid="voice-connected-badge">
              متصل
            </span>
          </Show>
          <Show when={props.isConnecting}>
            <Spinner class="ms-auto h-3 w-3 text-fg-3" />
          </Show>
        </button>
        <Show when={props.canManage}>
          <button
            type="button"
            title="حذف القناة"
            aria-label="حذف القناة"
            class="text-fg-3 opacity-0 hover:text-danger group-hover:opacity-100"
            onClick={(e) => {
              e.stopPropagation();
              props.onDelete?.(props.chan);
            }}
          >
            {trashIcon()}
          </button>
        </Show>
      </div>
      <ul class="ms-6">
        <li role="presentation" style={{ height: `${lines.before()}px` }} />
        <For each={lineIds()}>
          {(id) => {
            const p = () => lineOf().get(id) ?? GONE;
            return (
              <li
                class="flex items-center gap-2 overflow-hidden px-1 text-xs"
                style={{ height: `${LINE_PX}px` }}
                data-testid={`voice-participant-${id}`}
                data-muted={p().muted ? 'true' : 'false'}
              >
                <Avatar size="xs" src={p().avatarColor || memberColor(id)} name={p().displayName} speaking={p().speaking} />
                <span class="truncate" dir="auto" classList={{ 'font-semibold text-ok': p().speaking, 'text-fg-2': !p().speaking }}>
                  {id === ownId() ? userStore.currentUser?.displayName || 'أنت' : p().displayName || p().username || 'عضو'}
                </span>
                <Show when={p().muted}>
                  <MicOff size={12} class="shrink-0 text-danger" aria-label="مكتوم" />
                </Show>
                <Show when={p().deafened}>
                  <HeadphoneOff size={12} class="shrink-0 text-danger" aria-label="السماعة مكتومة" />
                </Show>
              </li>
            );
          }}
        </For>
        <li role="presentation" style={{ height: `${lines.after()}px` }} />
      </ul>
    </div>
  );
}
