// A voice channel in the sidebar: its button, and who is in its room.
import { createEffect, createMemo, For, Show } from 'solid-js';
import { createStore, reconcile } from 'solid-js/store';
import GripVertical from 'lucide-solid/icons/grip-vertical';
import HeadphoneOff from 'lucide-solid/icons/headphone-off';
import Lock from 'lucide-solid/icons/lock';
import MicOff from 'lucide-solid/icons/mic-off';
import Trash2 from 'lucide-solid/icons/trash';
import type { Channel } from '@shared/records';
import { iconCopy, Volume2 } from '../../core/ui/icons';
import { userStore } from '../../core/stores/user';
import { Avatar, Spinner } from '../../core/ui/primitives';
import { voiceParticipants, type VoiceParticipant } from '../participants';
import { openVoiceChannel, roomParticipants, toVoiceEntry, voiceStore } from '../voice';
import { memberColor, ownId } from './common';

// A server may list many voice channels: their rows copy these icons instead of drawing each.
const gripIcon = iconCopy(GripVertical, { size: 14 });
const lockIcon = iconCopy(Lock, { size: 16 });
const voiceIcon = iconCopy(Volume2, { size: 16 });
const trashIcon = iconCopy(Trash2, { size: 14 });

export function VoiceChannelRow(props: {
  chan: Channel & { isPrivate?: boolean };
  isSelected: boolean;
  isConnected: boolean;
  isConnecting: boolean;
  canManage?: boolean;
  onStartDrag?: (e: PointerEvent) => void;
  onContextMenu?: (e: MouseEvent, chan: Channel) => void;
  onDelete?: (chan: Channel) => void;
}) {
  const participants = createMemo((): VoiceParticipant[] => {
    const room = roomParticipants();
    if (props.isConnected && room.length > 0) return room.map((p) => toVoiceEntry(p, voiceStore.telemetry.deafened));
    const listed = voiceParticipants.byChannel[props.chan.id];
    if (listed && listed.length > 0) return listed;
    const u = userStore.currentUser;
    if (props.isConnected && u) {
      return [
        {
          userId: u.id,
          username: u.username,
          displayName: u.displayName || u.username,
          avatarColor: u.avatarColor,
          muted: !voiceStore.telemetry.micEnabled,
          deafened: voiceStore.telemetry.deafened,
          speaking: false,
        },
      ];
    }
    return [];
  });
  // Kept by user, so a telemetry tick redraws only what changed and not every row.
  const [rows, setRows] = createStore<VoiceParticipant[]>([]);
  createEffect(() => setRows(reconcile(participants(), { key: 'userId' })));
  const click = () => openVoiceChannel(props.chan.id);
  const iconColor = () => (props.isConnected ? 'text-ok' : props.isSelected ? 'text-fg' : 'text-fg-3');
  return (
    <div data-testid={`voice-channel-${props.chan.id}`} data-connected={props.isConnected ? 'true' : 'false'}>
      <div class="group flex items-center gap-1 rounded-md px-1" classList={{ 'bg-surface-3': props.isSelected, 'hover:bg-surface-3/60': !props.isSelected }}>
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
      <ul class="ms-6 flex flex-col gap-0.5 py-0.5">
        <For each={rows}>
          {(p) => (
            <li class="flex items-center gap-2 px-1 py-0.5 text-xs" data-testid={`voice-participant-${p.userId}`} data-muted={p.muted ? 'true' : 'false'}>
              <Avatar size="xs" src={p.avatarColor || memberColor(p.userId)} name={p.displayName} speaking={p.speaking} />
              <span class="truncate" dir="auto" classList={{ 'font-semibold text-ok': p.speaking, 'text-fg-2': !p.speaking }}>
                {p.userId === ownId() ? userStore.currentUser?.displayName || 'أنت' : p.displayName || p.username || 'عضو'}
              </span>
              <Show when={p.muted}>
                <MicOff size={12} class="text-danger" aria-label="مكتوم" />
              </Show>
              <Show when={p.deafened}>
                <HeadphoneOff size={12} class="text-danger" aria-label="السماعة مكتومة" />
              </Show>
            </li>
          )}
        </For>
      </ul>
    </div>
  );
}
