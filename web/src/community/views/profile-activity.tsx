import { Show } from 'solid-js';
import type { ActiveGame } from '@shared/records';

/** The game a profile's user plays now, if any. */
export function ProfileActivity(props: { activity: ActiveGame | null }) {
  return (
    <Show when={props.activity?.name}>
      <div class="mt-3 rounded-lg bg-surface-2 p-3">
        <p class="text-xs font-semibold text-fg-3">يلعب الآن</p>
        <p class="font-medium text-ok" dir="auto">
          {props.activity!.name}
        </p>
        <Show when={props.activity!.details}>
          <p class="text-sm text-fg-3" dir="auto">
            {props.activity!.details}
          </p>
        </Show>
      </div>
    </Show>
  );
}
