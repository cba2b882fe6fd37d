// What the settings' tabs share, the core's and the features': closing the dialog, a row, a field.
import { Show } from 'solid-js';
import { setUiStore } from '../stores/ui';
import { saveProfileSettings } from '../auth';

/** Closes the settings, saving the profile's edits. */
export function closeUserSettings(): void {
  void saveProfileSettings();
  setUiStore('showUserSettingsModal', false);
}

export function Row(props: { title: string; sub?: string; children?: unknown }) {
  return (
    <div class="flex items-center justify-between gap-4 rounded-lg bg-surface-1 p-4">
      <div>
        <div class="font-medium">{props.title}</div>
        <Show when={props.sub}>
          <div class="text-sm text-fg-3">{props.sub}</div>
        </Show>
      </div>
      {props.children as never}
    </div>
  );
}

export const field = 'w-full rounded-md border border-line-strong bg-surface-1 px-3 py-2 text-fg outline-none focus:border-accent';
