import { Show } from 'solid-js';
import { dir } from '../stores/ui';
import { Slot, slotFilled } from '../registry';
import TitleBar from './title-bar';
import UserSettingsModal from './user-settings-modal';
import CommandPalette from './command-palette';
import ToastStack from './toast-stack';

/** The signed-in shell: the core's frame with the features' slots in it. */
export default function AppShell() {
  return (
    <div dir={dir()} class="flex h-full w-full flex-col" data-testid="app-shell">
      <TitleBar />
      <div class="flex min-h-0 flex-1">
        <Slot name="rail" />
        <Slot name="sidebar" />
        <Slot name="main" />
        <Show when={slotFilled('members')}>
          <Slot name="members" />
        </Show>
      </div>
      <UserSettingsModal />
      <Slot name="overlays" />
      <CommandPalette />
      <ToastStack />
    </div>
  );
}
