import { Show } from 'solid-js';
import Camera from 'lucide-solid/icons/camera';
import MicOff from 'lucide-solid/icons/mic-off';
import { Volume2 } from '../../core/ui/icons';
import { Avatar } from '../../core/ui/primitives';
import type { RoomParticipant } from '../room';
import { tintGradient } from '../share';
import { setUserVolume, voiceStore } from '../voice';
import { memberColor, participantName } from './common';

/** One participant on the stage's grid, tinted with their colour, with their volume for others. */
export function ParticipantCard(props: { p: RoomParticipant }) {
  const p = () => props.p;
  const colour = () => memberColor(p().identity) || '#5865f2';
  return (
    <div
      class="flex min-w-0 flex-col items-center gap-2 rounded-xl bg-surface-2 p-4"
      classList={{ 'ring-2 ring-ok': p().isSpeaking }}
      style={{ background: tintGradient(colour()) }}
      data-testid={`stage-participant-${p().identity}`}
      data-speaking={p().isSpeaking ? 'true' : 'false'}
      data-muted={p().isMuted ? 'true' : 'false'}
    >
      <Avatar size="2xl" src={memberColor(p().identity)} name={participantName(p())} speaking={p().isSpeaking} />
      {/* A long name (one word, say) ends in an ellipsis inside the card. */}
      <span class="flex max-w-full items-center gap-1 text-sm font-medium" data-testid="stage-participant-name">
        <bdi class="min-w-0 truncate" title={participantName(p())}>
          {participantName(p())}
        </bdi>
        <Show when={p().isMuted}>
          <MicOff size={14} class="text-danger" />
        </Show>
        <Show when={p().isLocal && voiceStore.cameraActive}>
          <Camera size={14} class="text-ok" />
        </Show>
        <Show when={p().hasScreenShare}>
          <span class="rounded bg-danger px-1 text-[10px] font-bold text-white">LIVE</span>
        </Show>
      </span>
      <Show when={!p().isLocal}>
        <label class="flex w-full items-center gap-2 text-xs text-fg-3">
          <Volume2 size={12} />
          <input
            type="range"
            min="0"
            max="200"
            step="1"
            class="flex-1"
            aria-label={`مستوى صوت ${participantName(p())}`}
            data-testid={`participant-volume-${p().identity}`}
            value={p().volume}
            onInput={(e) => setUserVolume(p().identity, Number(e.currentTarget.value))}
          />
          <span dir="ltr">{p().volume}%</span>
        </label>
      </Show>
    </div>
  );
}
