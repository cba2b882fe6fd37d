import { createEffect, createSignal, on, Show } from 'solid-js';
import type { ProfileExtraProps } from '../../community/extensions';
import { roomController } from '../room';
import { voiceStore } from '../voice';

/** Per-user playback volume on the profile card, during a call, for others. */
export function ProfileVolume(props: ProfileExtraProps) {
  const [volume, setVolume] = createSignal(100);
  createEffect(
    on(
      () => props.userId,
      (id) => setVolume(id ? roomController.getParticipantVolume(id) : 100),
    ),
  );
  return (
    <Show when={voiceStore.telemetry.connected && !props.own}>
      <label class="mt-4 block text-sm">
        <span class="flex justify-between">
          <span>مستوى صوت المستخدم</span>
          <span>{volume()}%</span>
        </span>
        <input
          type="range"
          min="0"
          max="200"
          value={volume()}
          data-testid="profile-volume"
          class="w-full"
          onInput={(e) => {
            const v = Number(e.currentTarget.value);
            setVolume(v);
            if (props.userId) roomController.setParticipantVolume(props.userId, v);
          }}
        />
      </label>
    </Show>
  );
}
