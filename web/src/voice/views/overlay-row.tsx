import { Show } from 'solid-js';
import MicOff from 'lucide-solid/icons/mic-off';
import type { OverlayParticipant } from '../overlay';
import { TEXT_RECONNECTING_LABEL } from '../voice';
import { OverlayAvatar } from './overlay-avatar';

/** One speaker of the overlays: who, whether they speak, whether they are muted. */
export function OverlayRow(props: { p: OverlayParticipant }) {
  return (
    <li
      class="flex items-center gap-2 rounded-md px-2 py-1"
      classList={{ 'outline outline-1 outline-ok': props.p.isSpeaking }}
      data-testid={`overlay-row-${props.p.identity}`}
      data-speaking={String(props.p.isSpeaking)}
      data-muted={String(props.p.isMuted)}
    >
      <OverlayAvatar value={props.p.avatarColor} name={props.p.displayName} speaking={props.p.isSpeaking} />
      <span class="min-w-0 flex-1 truncate" dir="auto" classList={{ 'font-semibold text-ok': props.p.isSpeaking }}>
        {props.p.displayName || props.p.identity}
      </span>
      <Show when={props.p.isMuted}>
        <MicOff size={14} class="text-danger" />
      </Show>
    </li>
  );
}

/** The overlays' body while the call's room reconnects. */
export function ReconnectingLine() {
  return (
    <li role="status" class="px-2 py-3 text-center text-gold" data-testid="overlay-reconnecting">
      {TEXT_RECONNECTING_LABEL}
    </li>
  );
}
