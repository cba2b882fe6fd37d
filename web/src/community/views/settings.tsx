// The server settings: a full-window dialog with a tab for each of overview, roles, members,
// custom emojis and webhooks (each in a file of its own).
import { createEffect, For, Match, on, onCleanup, Show, Switch } from 'solid-js';
import { Portal } from 'solid-js/web';
import { Button } from '../../core/ui/primitives';
import { activeServer, navStore, setNavStore } from '../nav';
import { SettingsEmojis } from './settings-emojis';
import { SettingsMembers } from './settings-members';
import { SettingsOverview } from './settings-overview';
import { SettingsRoles } from './settings-roles';
import { SettingsWebhooks } from './settings-webhooks';

type Tab = 'overview' | 'roles' | 'members' | 'emojis' | 'integrations';
const TABS: Array<[Tab, string]> = [
  ['roles', 'الأدوار والرتب (Roles)'],
  ['members', 'الأعضاء (Members)'],
  ['emojis', 'الإيموجيات (Emojis)'],
  ['integrations', 'الـ Webhooks والبوتات'],
  ['overview', 'بروفايل السيرفر'],
];

export function ServerSettingsModal() {
  const close = () => setNavStore('showServerSettingsModal', false);
  createEffect(
    on(
      () => navStore.showServerSettingsModal,
      (open) => {
        if (!open) return;
        const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
        window.addEventListener('keydown', onKey);
        onCleanup(() => window.removeEventListener('keydown', onKey));
      },
    ),
  );
  return (
    <Show when={navStore.showServerSettingsModal}>
      <Portal>
        <div role="dialog" aria-modal="true" aria-label="إعدادات القورفل والأدوار" data-testid="server-settings" class="window-layer z-40 flex bg-surface-1">
          <nav class="flex w-64 flex-col gap-1 bg-surface-0 p-4">
            <p class="mb-2 truncate px-2 text-xs font-semibold text-fg-3" dir="auto">
              {activeServer()?.name ?? ''}
            </p>
            <For each={TABS}>
              {([id, label]) => (
                <button
                  type="button"
                  data-testid={`server-settings-tab-${id}`}
                  class="rounded-md px-3 py-1.5 text-start text-sm"
                  classList={{ 'bg-surface-4 text-fg': navStore.serverSettingsTab === id, 'text-fg-2 hover:bg-surface-3': navStore.serverSettingsTab !== id }}
                  onClick={() => setNavStore('serverSettingsTab', id)}
                >
                  {label}
                </button>
              )}
            </For>
            <div class="mt-auto">
              <Button class="w-full" onclick={close}>
                إغلاق الإعدادات (ESC)
              </Button>
            </div>
          </nav>
          <div class="relative flex-1 overflow-y-auto p-8">
            <button
              type="button"
              title="إغلاق الإعدادات (ESC)"
              aria-label="إغلاق الإعدادات"
              class="absolute end-6 top-6 flex flex-col items-center text-fg-3 hover:text-fg"
              onClick={close}
            >
              <span class="flex h-9 w-9 items-center justify-center rounded-full border border-line-strong">✕</span>
              <span class="text-xs">ESC</span>
            </button>
            <div class="max-w-2xl">
              <Switch>
                <Match when={navStore.serverSettingsTab === 'overview'}>
                  <SettingsOverview />
                </Match>
                <Match when={navStore.serverSettingsTab === 'roles'}>
                  <SettingsRoles />
                </Match>
                <Match when={navStore.serverSettingsTab === 'members'}>
                  <SettingsMembers />
                </Match>
                <Match when={navStore.serverSettingsTab === 'emojis'}>
                  <SettingsEmojis />
                </Match>
                <Match when={navStore.serverSettingsTab === 'integrations'}>
                  <SettingsWebhooks />
                </Match>
              </Switch>
            </div>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
